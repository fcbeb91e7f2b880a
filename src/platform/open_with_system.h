// Opening a web address or a file with the user's default program. Any thread.
#pragma once

#include <string_view>

#include "base/result.h"

namespace tr::platform {

// Fails with "Couldn't open the browser ({reason})." when no program could be started.
Status open_with_system(std::string_view target);

}  // namespace tr::platform
