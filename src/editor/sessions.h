// Managed state of a scrolling capture and of a burst: nothing runs at start.
#pragma once

#include <atomic>

namespace tr::editor {

// A scrolling capture in progress, if any. Any thread.
struct Scrolling {
  std::atomic<bool> running{false};
};

// A burst in progress, if any. Any thread.
struct Bursting {
  std::atomic<bool> running{false};
};

}  // namespace tr::editor
