// What the agents side keeps for the life of the process. Any thread.
#pragma once

#include <variant>

#include "base/guarded.h"

namespace tr::ai {

struct AiState {
  Guarded<std::monostate> agents_lock;  // held while the agents folder is written or deleted
};

}  // namespace tr::ai
