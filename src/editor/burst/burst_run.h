// A running burst: its progress event, the pacing of its grabs, the cycles that decide which
// grabs become frames, and the capture thread that runs them and stores the finished burst.
// The pure parts run anywhere; the thread is started by `start_burst` (burst_commands.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/rgba_image.h"
#include "editor/burst/frame_writer.h"
#include "editor/burst/options.h"
#include "editor/bursting.h"
#include "editor/scroll/hud_labels.h"
#include "shell/app.h"

namespace tr::editor::burst {

using BurstClock = std::chrono::steady_clock;
using scroll::DisplayArea;

inline constexpr std::uint32_t kMinBurstSide = 16;  // physical pixels of the area
inline constexpr std::uint64_t kMaxBurstFrames = 300;
inline constexpr int kBurstFailuresToStop = 6;
inline constexpr int kBlackGrabsToWarn = 3;
inline constexpr std::chrono::milliseconds kBurstFirstGrabDelay{180};
inline constexpr std::chrono::milliseconds kManualPoll{30};
inline constexpr std::chrono::milliseconds kOnChangePoll{200};
inline constexpr std::chrono::milliseconds kManualIdleReportEvery{500};
inline constexpr std::chrono::milliseconds kBurstStopPollEvery{60};

inline constexpr const char* kSelectBiggerArea =
    "Select a bigger area: the video or the part that changes.";
inline constexpr const char* kBurstAlreadyRuns = "A burst is already running.";
inline constexpr const char* kBurstDisplayGone = "That display isn't connected anymore.";
inline constexpr const char* kComingOutBlack =
    "It's coming out black. Protected videos (Netflix and the like) can't be captured.";

// The payload of `burst:progress`.
struct BurstProgress {
  std::uint64_t frames = 0;               // kept so far
  std::uint64_t ms = 0;                   // since capturing began
  std::optional<std::uint64_t> limit_ms;  // the `seconds` option × 1000
  std::optional<std::uint8_t> per_second;
  bool manual = false;
  std::string state;                   // "ok", "black", "full" or "error"
  std::optional<std::string> message;  // with "black" and "error"
  bool operator==(const BurstProgress&) const = default;
};

// {"frames":…,"ms":…,"limitMs":…|null,"perSecond":…|null,"manual":…,"state":…,
//  "message":…|null}, keys in that order.
std::string burst_progress_json(const BurstProgress& progress);

// Sends `burst:progress` to the burst panel only; a failure to send is ignored.
void emit_burst_progress(shell::App& app, const BurstProgress& progress);

// Fails with the bigger-area sentence when the area is under 16 pixels wide or high.
Status check_burst_area(const DisplayArea& area);

// How long one cycle is meant to last: 1000 / rate ms for a timed burst, 30 ms for a manual
// one, 200 ms for an on-change one.
std::chrono::milliseconds burst_interval(const Options& options);

// What is left of the cycle's interval after `spent`, in whole milliseconds rounded up; nothing
// for a cycle that overran.
std::chrono::milliseconds pace_rest(std::chrono::milliseconds interval, BurstClock::duration spent);

// The state reported after a successful grab: "full" from 300 frames kept, else "black" from
// the third black grab in a row, else "ok".
std::string_view grab_state(std::uint64_t frames_kept, int black_in_row);

// Whether the time limit is reached: the whole seconds elapsed reach it.
bool burst_time_is_up(BurstClock::duration elapsed, std::uint32_t limit_seconds);

// Whether a manual burst with nothing kept yet reports its idle progress now.
bool idle_report_due(std::optional<BurstClock::time_point> last, BurstClock::time_point now);

// What the capture thread's surroundings do for it. Each is called from the capture thread.
struct BurstWorld {
  std::function<Result<RgbaImage>()> grab;  // the area of the live display, RGBA
  std::function<void(const BurstProgress&)> emit;
  // Hands a kept frame to the writer; false once the writer no longer receives.
  std::function<bool(FrameMessage)> send;
  // Sleeps up to the time; false when the program is stopping (the burst then ends cancelled).
  std::function<bool(std::chrono::milliseconds)> sleep;
  std::function<BurstClock::time_point()> now = [] { return BurstClock::now(); };
};

// What the cycles leave behind.
struct BurstTally {
  std::uint64_t frames = 0;             // kept (sent to the writer)
  std::uint32_t width = 0, height = 0;  // of the last kept frame
};

// How the cycles ended.
enum class BurstCyclesEnd { stopped, failed, writer_gone, program_stops };

// Grabs, decides and hands over frames from `started` until a stop code is set (the time limit
// and 300 frames set 1 themselves), the 6th failed grab in a row (reported as "error"), the
// writer going away or the program stopping.
BurstCyclesEnd run_burst_cycles(BurstWorld& world, BurstControl& control, const Options& options,
                                BurstClock::time_point started, BurstTally& tally);

// Waits (every 60 ms) for a stop code and answers it; kCancel when the program stops meanwhile.
std::uint8_t wait_for_burst_stop(BurstWorld& world, const BurstControl& control);

// The capture thread's body: the first grab after 180 ms, the cycles, the wait after an error,
// then the end steps (writer finished, windows closed, the burst released; the frames either
// removed or stored and shown in the review window).
void run_burst(shell::App& app, std::shared_ptr<BurstControl> control,
               std::filesystem::path frames_folder, const DisplayArea& area, Options options,
               std::stop_token stop);

}  // namespace tr::editor::burst
