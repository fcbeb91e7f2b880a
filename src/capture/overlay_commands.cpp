/*
 * Answers the commands an overlay page sends during a capture. A page takes its start record,
 * fetches the whole frame or small tiles of it, asks for its window to be shown and reports
 * timings; it can also ask for a fresh capture. The window label of the call selects the record
 * and frame, so each page gets its own display's data. Once the capture is closed, the lookups
 * find nothing: the record comes back as null, frame requests fail as expired, and a request to
 * show destroys the window.
 */
#include <chrono>
#include <cmath>
#include <optional>

#include "base/log.h"
#include "capture/capture_commands.h"
#include "capture/capture_mode_reader.h"
#include "capture/capture_state.h"
#include "capture/capture_trigger.h"
#include "capture/imaging/capture_error.h"
#include "capture/overlay_windows.h"
#include "capture/saving/timings.h"
#include "capture/window_geometry.h"
#include "platform/screen.h"
#include "shell/args.h"

namespace tr::capture {

namespace {

using namespace std::chrono_literals;
using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Json;
using shell::Runs;

// Compared with the reported label character for character: only this text leads to a recorded
// shortcut time.
inline constexpr const char* kFrameOnScreen = "frame on screen after overlay shown";

// The capture state is managed before the shell runs; without it nothing of a capture exists.
std::shared_ptr<CaptureState> app_state(App& app) { return capture_state(app); }

Result<Answer> pending_capture(App& app, Invoke& invoke) {
  auto state = app_state(app);
  if (!state) return Answer::null();
  std::optional<PendingCapture> pending;
  {
    auto slot = state->pending.lock();
    if (!slot) return Answer::null();
    auto it = (*slot)->find(invoke.window_label);
    if (it == (*slot)->end()) return Answer::null();
    // Moved out and erased under one lock, so a record is handed over once and a second request
    // gets null. The lock is released before the claim is read.
    pending = std::move(it->second);
    (*slot)->erase(it);
  }
  // The page starts locked only if another window holds the claim: with the claim on "overlay-1",
  // the page of "overlay" is locked and that of "overlay-1" is not. The claim is read now because
  // it may have been made after the record was built.
  if (auto claim = state->claim.lock())
    pending->locked = **claim && ***claim != invoke.window_label;
  return Answer::of_text(write_pending_capture(*pending));
}

Result<Answer> get_frame(App& app, Invoke& invoke) {
  auto state = app_state(app);
  if (!state) return fail(capture_error_message(CaptureError::expired()));
  ScreenFrame image;
  {
    auto frames = state->frames.lock();
    if (!frames) return fail(frames.error());
    auto it = (*frames)->find(invoke.window_label);
    if (it == (*frames)->end()) return fail(capture_error_message(CaptureError::expired()));
    image = it->second.image;
  }
  // The stored frame never changes, so it is turned into the page's RGBA after the lock is let go.
  return Answer::raw(std::move(frame_to_rgba(image).pixels));
}

// A piece of the frozen frame for the loupe: {x, y, width, height} in frame pixels -> the raw
// RGBA bytes of that rectangle cut at the frame's right and bottom edges, rows top to bottom,
// so the page knows the answer's size from its own request. At most 256 × 256 pixels.
Result<Answer> get_frame_tile(App& app, Invoke& invoke) {
  constexpr std::uint32_t kLargest = 256;
  constexpr const char* kOutside =
      "That part of the screenshot can't be read: it lies outside the picture or is too large.";
  // Arguments are read before the capture state, so a malformed request gets the argument's own
  // error even when no capture exists.
  auto x = shell::read_u32(invoke, "x");
  if (!x) return fail(x.error());
  auto y = shell::read_u32(invoke, "y");
  if (!y) return fail(y.error());
  auto width = shell::read_u32(invoke, "width");
  if (!width) return fail(width.error());
  auto height = shell::read_u32(invoke, "height");
  if (!height) return fail(height.error());
  auto state = app_state(app);
  auto frame = state ? frame_of(*state, invoke.window_label) : std::nullopt;
  if (!frame) return fail(capture_error_message(CaptureError::expired()));
  const ScreenFrame& image = frame->image;
  if (image.empty()) return fail(capture_error_message(CaptureError::empty_picture()));
  // The origin must be known to lie inside the picture before the cut below: the subtractions are
  // unsigned and would wrap around for a larger x or y.
  if (*width == 0 || *height == 0 || *width > kLargest || *height > kLargest || *x >= image.width() ||
      *y >= image.height())
    return fail(kOutside);
  // Compares with what is left of the row instead of adding x and width, which could overflow 32
  // bits. In a frame 1920 wide, x 1900 with width 64 gives 20.
  const std::uint32_t w = image.width() - *x < *width ? image.width() - *x : *width;
  const std::uint32_t h = image.height() - *y < *height ? image.height() - *y : *height;
  return Answer::raw(std::move(frame_to_rgba(image, *x, *y, w, h).pixels));
}

Result<Answer> show_overlay(App& app, Invoke& invoke) {
  shell::Window* window = app.window(invoke.window_label);
  auto state = app_state(app);
  bool held = false;
  if (state) {
    auto frames = state->frames.lock();
    held = frames && (*frames)->count(invoke.window_label) != 0;
  }
  // The capture ended before its page was ready, so the window is removed instead of shown without
  // a picture. Past this point `state` is known to be set.
  if (!held) {
    if (window) window->destroy();
    return Answer::null();
  }
  // Placed before it is shown, so a hidden window appears at its display's bounds straight away.
  if (auto frame = frame_of(*state, invoke.window_label); frame && window)
    place_window(*window, frame->bounds);
  if (window) window->show_inactive();
  return Answer::null();
}

Result<Answer> report_timing(App& app, Invoke& invoke) {
  auto label = shell::read_text(invoke, "label");
  if (!label) return fail(label.error());
  auto ms = shell::read_number(invoke, "ms");
  if (!ms) return fail(ms.error());
  log::info("tessarune_lib", "{}: {} ms", *label, std::llround(*ms));
  if (*label != kFrameOnScreen) return Answer::null();
  auto state = app_state(app);
  if (!state) return Answer::null();
  std::optional<std::chrono::steady_clock::time_point> pressed;
  // Takes the press time out of the state, so one press yields at most one measurement and a
  // repeated report finds nothing.
  if (auto slot = state->pressed_at.lock()) pressed = std::exchange(**slot, std::nullopt);
  if (pressed) {
    const auto d = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - *pressed)
                       .count();
    log::info("tessarune_lib", "shortcut to screen: {} ms", d);
    // timings.json is a file: written off the main thread.
    app.blocking().submit([d] { record_timing(TimingSeries::ShortcutToScreen, static_cast<std::uint64_t>(d)); });
  }
  return Answer::null();
}

Result<Answer> capture_again(App& app, Invoke& invoke) {
  // Parsed before anything is closed, so an invalid mode leaves the running capture untouched.
  auto mode = shell::read_argument(invoke, "mode", [](const shell::ArgValue& value) {
    return capture_mode_from_json(value.json());
  });
  if (!mode) return fail(mode.error());
  // The old overlays and frames go first. The new capture starts from a separate main-thread task
  // 150 ms later, which lets the main loop run in between.
  close_overlays(app, std::nullopt);
  (void)app.post_main_after(150ms, [&app, m = *mode] { start_capture(app, m); });
  return Answer::null();
}

}  // namespace

void try_capture_task(App& app) { start_capture(app, settings::CaptureMode::Region); }

void register_overlay_commands(shell::CommandTable& table) {
  // Commands that handle windows run on the main thread. The two frame commands run async, as
  // converting pixels there would hold up the windows.
  table.add("pending_capture", Runs::Main, pending_capture);
  table.add("get_frame", Runs::Async, get_frame);
  table.add("get_frame_tile", Runs::Async, get_frame_tile);
  table.add("show_overlay", Runs::Main, show_overlay);
  table.add("report_timing", Runs::Main, report_timing);
  table.add("capture_again", Runs::Main, capture_again);
}

void register_capture_commands(shell::CommandTable& table) {
  register_overlay_commands(table);
  register_claim_commands(table);
}

}  // namespace tr::capture
