// Managed state of a delayed capture's countdown: none at start. Any thread.
#pragma once

#include <atomic>
#include <cstdint>

namespace tr::capture {

struct Delay {
  std::atomic<std::uint64_t> countdown{0};  // 0: no countdown running
};

}  // namespace tr::capture
