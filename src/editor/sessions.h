// Managed state of a scrolling capture and of a burst (editor/bursting.h): nothing runs at
// start.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/guarded.h"
#include "editor/bursting.h"

namespace tr::editor {

// How a scrolling capture is told to end, shared by the commands and its capture thread.
// stop_code: 0 runs, 1 finish (compose and copy), 2 cancel (throw away); a later write
// replaces an earlier one until the capture thread reads it.
struct ScrollControl {
  std::atomic<std::uint8_t> stop_code{0};
};

inline constexpr std::uint8_t kScrollRuns = 0;
inline constexpr std::uint8_t kScrollFinish = 1;
inline constexpr std::uint8_t kScrollCancel = 2;

// A scrolling capture in progress, if any. Two parts, each under its own lock and never held
// together: the latest preview-strip PNG (empty when there is none), and the control, present
// from a successful start until the capture thread has read its stop code. Any thread.
struct Scrolling {
  Guarded<std::vector<std::uint8_t>> preview;
  Guarded<std::shared_ptr<ScrollControl>> control;
};

// Asks the running scrolling capture to finish (or, with `cancel`, to throw its picture away);
// false when none runs or the control's lock is broken. Never holds the lock while writing.
inline bool finish_scrolling(Scrolling& scrolling, bool cancel) {
  std::shared_ptr<ScrollControl> control;
  {
    auto held = scrolling.control.lock();
    if (!held) return false;
    control = **held;
  }
  if (!control) return false;
  control->stop_code.exchange(cancel ? kScrollCancel : kScrollFinish);
  return true;
}

}  // namespace tr::editor
