/*
 * Carries one scrolling capture from its first grab to the finished picture, on a thread of its
 * own. The session binds a ScrollWorld to the real screen, windows and sleep, and the cycles and
 * the wait see their surroundings only through it. Frames go from the grab into the stitcher,
 * whose new rows also feed the preview that the pages fetch from the shared `Scrolling` state.
 * When the cycles end, even by failure or a full picture, the thread still waits for a stop code,
 * because that code decides whether the picture is kept. The windows are closed and the state
 * released before composing, so another capture can be claimed during the hand-off.
 */
#include "editor/scroll/scroll_session.h"

#include <cmath>
#include <future>
#include <utility>

#include "base/log.h"
#include "base/screen_frame.h"
#include "base/text.h"
#include "capture/clipboard.h"
#include "capture/imaging/capture_error.h"
#include "capture/imaging/downscale.h"
#include "delivery/drag_thumbnail.h"
#include "delivery/last_capture.h"
#include "delivery/toast_state.h"
#include "delivery/toast_window.h"
#include "editor/scroll/hud_windows.h"
#include "platform/screen.h"
#include "settings/prefs.h"
#include "shell/task_pool.h"

namespace tr::editor::scroll {

namespace {

constexpr const char* kLog = "tessarune_lib::scroll";

// `saveAt1x`; off when the settings can't be read.
bool save_at_1x(shell::App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return false;
  auto on = prefs->read([](const settings::Settings& s) { return s.save_at_1x; });
  return on && *on;
}

// Whether the window is open, asked on the main thread; a loop that doesn't answer within a
// second counts as no window.
bool window_open(shell::App& app, const char* label) {
  // Posting and then waiting here would block the very loop that has to answer.
  if (app.is_main_thread()) return app.window(label) != nullptr;
  // Shared because the wait can time out: the posted call may still run after this function has
  // returned, and needs a live promise to set.
  auto answer = std::make_shared<std::promise<bool>>();
  auto open = answer->get_future();
  if (!app.post_main([&app, answer, label] { answer->set_value(app.window(label) != nullptr); }))
    return false;
  if (open.wait_for(std::chrono::seconds(1)) != std::future_status::ready) return false;
  return open.get();
}

// Matches the top-left corner exactly, so a display moved elsewhere in the layout counts as gone,
// as does a list that can't be read.
std::optional<platform::DisplayInfo> display_at_origin(const DisplayArea& area) {
  auto displays = platform::list_displays();
  if (!displays) return std::nullopt;
  for (const auto& d : *displays)
    if (d.bounds.x == area.origin_x && d.bounds.y == area.origin_y) return d;
  return std::nullopt;
}

Result<RgbaImage> grab_area(const DisplayArea& area) {
  // The area is relative to its display: origin -1920 and x 100 give -1820 on the desktop. The sum
  // is made in 64 bits and then narrowed.
  const ScreenRect rect{static_cast<std::int32_t>(std::int64_t{area.origin_x} + area.x),
                        static_cast<std::int32_t>(std::int64_t{area.origin_y} + area.y), area.w,
                        area.h};
  auto grab = platform::grab_screen(rect);
  if (!grab) return fail(grab.error());
  // Made a failure so that it counts towards the failed grabs in a row instead of reaching the
  // stitcher.
  if (grab->image.empty()) return fail("the screen gave an empty picture");
  return frame_to_rgba(grab->image);
}

// Pushes the preview when one is due and the strip shows it: the strip's changes since the
// last push are encoded and stored. Answers whether a push was made (the last push time moves).
bool push_preview(ScrollWorld& world, Scrolling& scrolling, ScrollCapture& capture) {
  // The flag is tested first because asking for the window can wait up to a second. While the
  // strip is closed the flag stays set, so those rows are pushed later.
  if (!capture.strip.changed || !world.strip_open()) return false;
  capture.strip.changed = false;
  // Encoded before the lock is taken, so scroll_preview never waits for the encoder. If encoding
  // or the lock fails, `previews` stays as it is and the next push needs newly added rows.
  auto png = delivery::png_bytes(capture.strip.image);
  if (png) {
    if (auto held = scrolling.preview.lock()) {
      **held = std::move(*png);
      ++capture.previews;
    }
  }
  return true;
}

// Finish: the picture copied, made the last capture and shown in the toast.
void hand_over(shell::App& app, const DisplayArea& area, RgbaImage composed) {
  const auto display = monitor_info_at(app, area.origin_x, area.origin_y);
  const auto started = ScrollClock::now();
  HandOff out = hand_off(std::move(composed),
                         display ? std::optional<double>(display->scale) : std::nullopt,
                         save_at_1x(app));
  // One immutable picture is shared by the clipboard call and the last capture, without copying
  // its pixels here.
  auto picture = std::make_shared<const RgbaImage>(std::move(out.picture));
  std::optional<std::string> copy_error;
  // A failed copy doesn't end the hand-off: its sentence travels with the last capture and the
  // toast step still runs.
  if (auto copied = capture::copy_image_to_clipboard(app, picture); !copied) {
    const std::string sentence =
        capture::capture_error_message(capture::CaptureError::clipboard(copied.error()));
    log::error("tessarune_lib", "scrolling capture wasn't copied, keeping it for the toast: {}",
               sentence);
    copy_error = sentence;
  }
  delivery::set_last_capture(app, delivery::LastCapture{copy_error, picture, out.scale});
  // Looked up again, since the display may have gone during the copy; without one there is no
  // place for a toast.
  if (const auto shown_on = monitor_info_at(app, area.origin_x, area.origin_y))
    delivery::show_toast(app, "toast.html", delivery::toast_area_of(*shown_on));
  else
    delivery::reset_toast_state(app);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(ScrollClock::now() - started).count();
  log::info(kLog, "scrolling capture copied in {} ms", ms);
}

}  // namespace

std::string scroll_progress_json(const ScrollProgress& p) {
  const shell::Json message = p.message ? shell::Json(*p.message) : shell::Json(nullptr);
  // The outer braces are added outside the format text, where they would be read as placeholders.
  // Strings go through Json for quoting and escaping.
  return "{" + tr::format(R"("height":{},"state":{},"message":{},"preview":{},"max":{})", p.height,
                          shell::Json(p.state).dump(), message.dump(), p.preview, p.max) +
         "}";
}

void emit_scroll_progress(shell::App& app, std::uint32_t height, std::string_view state,
                          const std::optional<std::string>& message, std::uint32_t preview) {
  const std::string text =
      scroll_progress_json(ScrollProgress{height, std::string(state), message, preview});
  for (const char* label :
       {scroll_hud_labels.panel, scroll_hud_labels.strip, scroll_hud_labels.outline})
    app.emit_text_to(label, "scroll:progress", text);
}

std::string screen_not_captured(std::string_view detail) {
  return tr::format("The screen couldn't be captured ({}).", detail);
}

Status check_scroll_area(const DisplayArea& area) {
  if (area.h < kMinScrollHeight) return fail(kSelectTallerArea);
  return {};
}

Status claim_scrolling(Scrolling& scrolling, std::shared_ptr<ScrollControl> control) {
  auto held = scrolling.control.lock();
  if (!held) return fail(held.error());
  // Test and store happen under the same lock, so of two simultaneous starts only one can claim.
  if (**held) return fail(kScrollingAlreadyRuns);
  **held = std::move(control);
  return {};
}

void release_scrolling(Scrolling& scrolling) {
  if (auto held = scrolling.control.lock()) (*held)->reset();
  // The first lock is already released here. Clearing alone would keep the last PNG's memory
  // reserved, hence the request to shrink.
  if (auto held = scrolling.preview.lock()) {
    (*held)->clear();
    (*held)->shrink_to_fit();
  }
}

// With a push at 0 ms and grabs 140 ms apart, 140 is too early and 280 is due.
bool preview_push_due(bool full, std::optional<ScrollClock::time_point> last_push,
                      ScrollClock::time_point now) {
  return full || !last_push || now - *last_push >= kPreviewEvery;
}

// For a display scale of 2, the picture is reduced by 2 and gets scale 1 when `at_1x` is set;
// otherwise it is left as it is with scale 2.
HandOff hand_off(RgbaImage picture, std::optional<double> display_scale, bool at_1x) {
  double scale = 1.0;
  if (display_scale && std::isfinite(*display_scale) && *display_scale > 0) scale = *display_scale;
  if (at_1x) return HandOff{capture::downscale_image(std::move(picture), static_cast<float>(scale)), 1.0f};
  return HandOff{std::move(picture), static_cast<float>(scale)};
}

CyclesEnd run_scroll_cycles(ScrollWorld& world, const ScrollControl& control, Scrolling& scrolling,
                            ScrollCapture& capture) {
  int failures = 0;
  std::optional<ScrollClock::time_point> last_push;
  for (;;) {
    const auto start = world.now();
    // Read once per cycle, so a code set during a grab still lets that frame be stitched.
    if (control.stop_code.load() != kScrollRuns) return CyclesEnd::stopped;
    auto grab = world.grab();
    if (!grab) {
      log::warn(kLog, "scrolling capture: {}", grab.error());
      // Failures before the last allowed one are only logged and the windows keep their previous
      // state. One good grab resets the count, so five failures, a success and five more don't end
      // the capture.
      if (++failures >= kGrabFailuresToStop) {
        world.emit(ScrollProgress{capture.stitcher.height(), "error",
                                  screen_not_captured(grab.error()), capture.previews});
        return CyclesEnd::failed;
      }
    } else {
      failures = 0;
      const StitchState state = add_frame(capture.stitcher, capture.strip, std::move(*grab));
      // The frame that reaches the cap adds nothing to the strip; the push forced by "full"
      // delivers earlier rows the interval was holding back.
      const bool full = state == StitchState::full;
      if (preview_push_due(full, last_push, world.now()) &&
          push_preview(world, scrolling, capture))
        last_push = world.now();
      // Sent after the push, so the count a page receives already includes the PNG it can now
      // fetch.
      world.emit(ScrollProgress{capture.stitcher.height(), std::string(stitch_state_name(state)),
                                std::nullopt, capture.previews});
      if (full) return CyclesEnd::full;
    }
    // The pause is what the work left of the interval: 50 ms of work leaves 90 ms, and 200 ms
    // leaves none.
    const auto spent = world.now() - start;
    if (spent < kGrabEvery &&
        !world.sleep(std::chrono::duration_cast<std::chrono::milliseconds>(kGrabEvery - spent)))
      return CyclesEnd::stopped;
  }
}

std::uint8_t wait_for_stop_code(ScrollWorld& world, const ScrollControl& control) {
  for (;;) {
    // Tested before sleeping, so a code that already ended the cycles is answered at once. There
    // is no time limit otherwise.
    const std::uint8_t code = control.stop_code.load();
    if (code != kScrollRuns) return code;
    if (!world.sleep(kStopPollEvery)) return kScrollCancel;
  }
}

void run_scroll_session(shell::App& app, std::shared_ptr<ScrollControl> control,
                        const DisplayArea& area, std::stop_token stop) {
  auto scrolling = app.state<Scrolling>();
  if (!scrolling) return;
  ScrollWorld world;
  world.grab = [area] { return grab_area(area); };
  world.strip_open = [&app] { return window_open(app, scroll_hud_labels.strip); };
  world.emit = [&app](const ScrollProgress& p) {
    emit_scroll_progress(app, p.height, p.state, p.message, p.preview);
  };
  world.sleep = [stop](std::chrono::milliseconds time) {
    return shell::sleep_unless_stopped(stop, time);
  };

  auto capture = std::make_unique<ScrollCapture>();
  if (world.sleep(kFirstGrabDelay)) {
    // A missing display is reported but still leads to the wait below, so the message stays up
    // until the user stops.
    if (display_at_origin(area))
      (void)run_scroll_cycles(world, *control, *scrolling, *capture);
    else
      world.emit(ScrollProgress{0, "error", std::string(kDisplayGone), 0});
  }
  // The state must stay claimed until the code is read: stop_scrolling reaches the control through
  // it, and after an earlier release this wait could end only with the program.
  const std::uint8_t code = wait_for_stop_code(world, *control);

  close_hud_windows(app, scroll_hud_labels);
  release_scrolling(*scrolling);
  // A finish is dropped too when the program is stopping.
  if (code == kScrollCancel || stop.stop_requested()) return;

  auto composed = compose_scroll_image(std::move(capture->stitcher));
  // Frees the strip and the rest of the stitching data before the hand-off, which may need memory
  // for a reduced copy.
  capture.reset();
  // Nothing was ever stitched, for example when every grab failed, so finishing ends without a
  // toast.
  if (!composed) return;
  hand_over(app, area, std::move(*composed));
}

}  // namespace tr::editor::scroll
