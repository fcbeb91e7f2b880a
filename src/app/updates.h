// Managed state of the update checks: no update known at start. Any thread.
#pragma once

#include <atomic>

namespace tr::app {

struct Updates {
  std::atomic<bool> check_running{false};
  std::atomic<bool> first_run{false};  // reported with the next counted check
};

}  // namespace tr::app
