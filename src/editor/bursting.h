// The state every burst feature shares: the controls of the running burst, and the finished
// burst kept for review with the frames it wrote. One Bursting lives for the whole process.
// Any thread: `control` and `stored` each behind a lock of its own, never held together, held
// only for short reads and writes; a broken lock fails with the poisoned-lock text.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "editor/frames_folder.h"

namespace tr::editor {

// Stop codes of a running burst.
inline constexpr std::uint8_t kRunning = 0;
inline constexpr std::uint8_t kFinish = 1;  // keep what was taken
inline constexpr std::uint8_t kCancel = 2;  // throw it away

// The controls of one running burst, shared by the command side and the capture thread; atomic
// so that stop and take requests need no lock.
struct BurstControl {
  explicit BurstControl(bool manual_burst) : manual(manual_burst) {}

  std::atomic<std::uint32_t> pending_takes{0};  // frames asked for and not taken yet
  std::atomic<std::uint8_t> stop_code{kRunning};
  const bool manual;  // frames only on demand; fixed at the start
};

// One written frame: its PNG file in the frames folder, a PNG of it at most 360 pixels wide,
// and when it was grabbed (ms since capturing began).
struct BurstFrame {
  std::filesystem::path path;
  std::vector<std::uint8_t> thumbnail;
  std::uint64_t ms = 0;
};

// A finished burst under review.
struct StoredBurst {
  std::vector<BurstFrame> frames;                 // in frame order
  std::optional<std::filesystem::path> saved_to;  // where its frames were last saved
  std::shared_ptr<const FramesFolder> folder;     // holds the frame files
  std::chrono::system_clock::time_point started;  // when capturing began
  std::uint32_t width = 0, height = 0;            // of the last kept frame
};

struct Bursting {
  Guarded<std::optional<StoredBurst>> stored;
  // Present exactly while a burst runs, from its reservation until its capture thread ends.
  Guarded<std::shared_ptr<BurstControl>> control;
  // True while the "Delete this burst?" dialog is up.
  std::atomic<bool> dialog_open{false};
  // Whether `control` is present, readable without its lock.
  std::atomic<bool> running{false};

  // Reserves the one running burst: a new control with nothing pending, or nullptr when a burst
  // already runs (which is left as it is).
  Result<std::shared_ptr<BurstControl>> reserve(bool manual);
  // The burst has ended: from here a new one may start.
  void release();
};

// A take request: when a manual burst runs, one more frame is pending and the answer is true;
// otherwise nothing changes.
bool burst_take_frame_if_manual(Bursting& bursting);

// A stop request: when a burst runs, its stop code becomes kCancel (cancel) or kFinish,
// replacing an earlier code, and the answer is true.
bool finish_burst(Bursting& bursting, bool cancel);

}  // namespace tr::editor
