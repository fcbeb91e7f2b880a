// A scrolling capture: its progress event, the rules its capture thread follows (when a preview
// is pushed, when an area is tall enough, one capture at a time, what the end does), the cycles
// of grabs handed to the stitcher, and the thread itself with the hand-off of the finished
// picture. The pure parts run anywhere; the thread is started by `start_scrolling`.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/rgba_image.h"
#include "editor/scroll/hud_labels.h"
#include "editor/sessions.h"
#include "editor/stitch.h"
#include "shell/app.h"

namespace tr::editor::scroll {

using ScrollClock = std::chrono::steady_clock;

inline constexpr std::uint32_t kScrollMaxHeight = Stitcher::cap;
inline constexpr std::uint32_t kMinScrollHeight = 40;  // physical pixels of the area
inline constexpr std::chrono::milliseconds kFirstGrabDelay{180};
inline constexpr std::chrono::milliseconds kGrabEvery{140};
inline constexpr std::chrono::milliseconds kPreviewEvery{250};
inline constexpr std::chrono::milliseconds kStopPollEvery{60};
inline constexpr int kGrabFailuresToStop = 6;

inline constexpr const char* kSelectTallerArea =
    "Select a taller area: the part of the window that scrolls.";
inline constexpr const char* kScrollingAlreadyRuns = "A scrolling capture is already running.";
inline constexpr const char* kDisplayGone = "That display isn't connected anymore.";

// The payload of `scroll:progress`.
struct ScrollProgress {
  std::uint32_t height = 0;              // the stitched height so far
  std::string state;                     // "ok", "still", "lost", "full" or "error"
  std::optional<std::string> message;    // only with "error"
  std::uint32_t preview = 0;             // previews stored so far
  std::uint32_t max = kScrollMaxHeight;
};

// {"height":…,"state":…,"message":…|null,"preview":…,"max":20000}, keys in that order.
std::string scroll_progress_json(const ScrollProgress& progress);

// Sends `scroll:progress` to the panel, the strip and the outline, in that order, each by label.
void emit_scroll_progress(shell::App& app, std::uint32_t height, std::string_view state,
                          const std::optional<std::string>& message, std::uint32_t preview);

// "The screen couldn't be captured ({})." with the grab's failure.
std::string screen_not_captured(std::string_view detail);

// Fails with the taller-area sentence when the area is under 40 pixels tall.
Status check_scroll_area(const DisplayArea& area);

// Stores the control as the running capture's: fails with the poisoned-lock text or, when one
// already runs, with the already-running sentence.
Status claim_scrolling(Scrolling& scrolling, std::shared_ptr<ScrollControl> control);

// The capture's end: no control, no preview. A part whose lock is broken is left alone.
void release_scrolling(Scrolling& scrolling);

// Whether a preview push is due: at once with "full", else when none was pushed yet or 250 ms
// have passed since the last one.
bool preview_push_due(bool full, std::optional<ScrollClock::time_point> last_push,
                      ScrollClock::time_point now);

// The finished picture as it is copied, and the scale that goes with it: the display's scale
// when it is finite and above 0, else 1; with `save_at_1x`, the picture reduced by that scale
// and the scale 1.
struct HandOff {
  RgbaImage picture;
  float scale = 1.0f;
};
HandOff hand_off(RgbaImage picture, std::optional<double> display_scale, bool save_at_1x);

// What the capture thread's surroundings do for it. Each may be called from the capture thread.
struct ScrollWorld {
  std::function<Result<RgbaImage>()> grab;  // the area of the live display, RGBA
  std::function<bool()> strip_open;         // whether the preview strip window is open
  std::function<void(const ScrollProgress&)> emit;
  // Sleeps up to the time; false when the program is stopping (the capture then ends as if
  // cancelled).
  std::function<bool(std::chrono::milliseconds)> sleep;
  std::function<ScrollClock::time_point()> now = [] { return ScrollClock::now(); };
};

// A capture's picture so far, and how many previews it stored.
struct ScrollCapture {
  Stitcher stitcher;
  PreviewStrip strip;
  std::uint32_t previews = 0;
};

// How the cycles ended.
enum class CyclesEnd { stopped, failed, full };

// Grabs every 140 ms and stitches until a stop code is set, the 6th failed grab in a row, or
// the height cap; pushes the preview into `scrolling` and reports each grab.
CyclesEnd run_scroll_cycles(ScrollWorld& world, const ScrollControl& control, Scrolling& scrolling,
                            ScrollCapture& capture);

// Waits (every 60 ms) for a stop code and answers it; cancel when the program stops meanwhile.
std::uint8_t wait_for_stop_code(ScrollWorld& world, const ScrollControl& control);

// The capture thread's body: first grab after 180 ms, the cycles, the wait, then the end steps
// (windows closed, state released; on finish the picture composed, copied, made the last
// capture and shown in the toast).
void run_scroll_session(shell::App& app, std::shared_ptr<ScrollControl> control,
                        const DisplayArea& area, std::stop_token stop);

}  // namespace tr::editor::scroll
