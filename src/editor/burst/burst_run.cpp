/*
 * Runs one burst from the first grab to the review window. run_burst wires the screen, the
 * progress panel, the frame writer and the stop token into a BurstWorld, and run_burst_cycles
 * works only through that, so the decisions can run without a real screen. In each cycle a grab is
 * signed, kept or dropped, handed to the writer thread and reported. The atomics in BurstControl
 * carry stop and take requests in from outside. After the cycles the writer is finished first, and
 * only then does the stop code decide whether the frames are deleted or stored for review.
 */
#include "editor/burst/burst_run.h"

#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/screen_frame.h"
#include "base/text.h"
#include "editor/burst/review_window.h"
#include "editor/burst/signature.h"
#include "editor/scroll/hud_windows.h"
#include "platform/screen.h"
#include "shell/invoke.h"
#include "shell/task_pool.h"

namespace tr::editor::burst {

namespace {

constexpr const char* kLog = "tessarune_lib::burst";

using std::chrono::milliseconds;

// Whole milliseconds rounded down; a negative span gives 0 rather than wrapping to a huge unsigned
// number.
std::uint64_t ms_between(BurstClock::time_point from, BurstClock::time_point to) {
  const auto ms = std::chrono::duration_cast<milliseconds>(to - from).count();
  return ms > 0 ? static_cast<std::uint64_t>(ms) : 0;
}

// Sets the stop code to finish unless a request set one meanwhile.
void finish_unless_stopped(BurstControl& control) {
  // The exchange succeeds only while the code is still kRunning, so a Cancel that arrives just as
  // the time limit or frame limit is reached is not overwritten by finish.
  std::uint8_t running = kRunning;
  (void)control.stop_code.compare_exchange_strong(running, kFinish);
}

// Takes one pending frame request; false when none is pending.
bool take_pending(BurstControl& control) {
  // A failed exchange reloads `pending`, so the loop retries with the current count and never
  // takes it below zero, even while requests are being added.
  std::uint32_t pending = control.pending_takes.load();
  while (pending > 0)
    if (control.pending_takes.compare_exchange_weak(pending, pending - 1)) return true;
  return false;
}

// A display is recognised by the origin of its bounds alone. A failure to list the displays counts
// as the display being gone.
bool display_still_there(const DisplayArea& area) {
  auto displays = platform::list_displays();
  if (!displays) return false;
  for (const auto& d : *displays)
    if (d.bounds.x == area.origin_x && d.bounds.y == area.origin_y) return true;
  return false;
}

Result<RgbaImage> grab_area(const DisplayArea& area) {
  // The area is relative to its display and the grab wants desktop coordinates: with the display
  // at x 1920 and the area at x 100, the grab starts at 2020. The sum is made in 64 bits so the
  // addition itself cannot overflow.
  const ScreenRect rect{static_cast<std::int32_t>(std::int64_t{area.origin_x} + area.x),
                        static_cast<std::int32_t>(std::int64_t{area.origin_y} + area.y), area.w,
                        area.h};
  auto grab = platform::grab_screen(rect);
  if (!grab) return fail(grab.error());
  // An empty picture is turned into a failure so that it counts towards the failed grabs in a row.
  if (grab->image.empty()) return fail("the screen gave an empty picture");
  return frame_to_rgba(grab->image);
}

std::string screen_not_captured(std::string_view detail) {
  return tr::format("The screen couldn't be captured ({}).", detail);
}

}  // namespace

std::string burst_progress_json(const BurstProgress& p) {
  const auto optional_number = [](const auto& value) {
    return value ? std::to_string(static_cast<std::uint64_t>(*value)) : std::string("null");
  };
  // Texts go through the JSON writer so that quotes and backslashes in an error message are
  // escaped. The outer braces are added outside the format strings, where they would be taken for
  // placeholders.
  const shell::Json message = p.message ? shell::Json(*p.message) : shell::Json(nullptr);
  return "{" +
         tr::format(R"("frames":{},"ms":{},"limitMs":{},"perSecond":{},)", p.frames, p.ms,
                    optional_number(p.limit_ms), optional_number(p.per_second)) +
         tr::format(R"("manual":{},"state":{},"message":{})", p.manual ? "true" : "false",
                    shell::Json(p.state).dump(), message.dump()) +
         "}";
}

void emit_burst_progress(shell::App& app, const BurstProgress& progress) {
  app.emit_text_to(scroll::burst_hud_labels.panel, "burst:progress",
                   burst_progress_json(progress));
}

Status check_burst_area(const DisplayArea& area) {
  if (area.w < kMinBurstSide || area.h < kMinBurstSide) return fail(kSelectBiggerArea);
  return {};
}

milliseconds burst_interval(const Options& options) {
  switch (burst_mode(options)) {
    case BurstMode::Manual: return kManualPoll;
    // Needs `per_second` to be set. Whole division: 3 a second gives 333 ms. The max keeps a rate
    // of 0 from dividing by zero.
    case BurstMode::Timed: return milliseconds(1000 / std::max<int>(1, *options.per_second));
    case BurstMode::OnChange: break;
  }
  return kOnChangePoll;
}

milliseconds pace_rest(milliseconds interval, BurstClock::duration spent) {
  // For an interval of 100 ms, 40.3 ms spent leaves 59.7 and rests 60; 130 ms spent rests 0, and
  // the lost 30 ms are not made up in later cycles.
  if (spent >= interval) return milliseconds(0);
  // Rounded up: a cycle never lasts less than its interval, so a burst never gains a frame.
  return std::chrono::ceil<milliseconds>(interval - spent);
}

std::string_view grab_state(std::uint64_t frames_kept, int black_in_row) {
  if (frames_kept >= kMaxBurstFrames) return "full";
  if (black_in_row >= kBlackGrabsToWarn) return "black";
  return "ok";
}

bool burst_time_is_up(BurstClock::duration elapsed, std::uint32_t limit_seconds) {
  // Seconds are cut, not rounded: with a limit of 10, an elapsed 9.999 s counts as 9 and the burst
  // goes on.
  return std::chrono::duration_cast<std::chrono::seconds>(elapsed).count() >=
         static_cast<std::int64_t>(limit_seconds);
}

bool idle_report_due(std::optional<BurstClock::time_point> last, BurstClock::time_point now) {
  return !last || now - *last >= kManualIdleReportEvery;
}

BurstCyclesEnd run_burst_cycles(BurstWorld& world, BurstControl& control, const Options& options,
                                BurstClock::time_point started, BurstTally& tally) {
  const BurstMode mode = burst_mode(options);
  const milliseconds interval = burst_interval(options);
  const std::uint32_t limit = burst_limit_seconds(options);
  OnChangeRules on_change;
  // Both count in a row: a successful grab resets `failures`, a grab that isn't black resets
  // `black`.
  int failures = 0, black = 0;
  std::optional<BurstClock::time_point> last_idle_report;

  const auto report = [&](std::string_view state, std::optional<std::string> message) {
    world.emit(BurstProgress{
        tally.frames, ms_between(started, world.now()),
        options.seconds ? std::optional<std::uint64_t>(std::uint64_t{*options.seconds} * 1000)
                        : std::nullopt,
        options.per_second, options.manual, std::string(state), std::move(message)});
  };
  // False only when the sleep says the program is stopping. A cycle that overran its interval goes
  // straight on without sleeping.
  const auto pace = [&](BurstClock::time_point cycle_start) {
    const milliseconds rest = pace_rest(interval, world.now() - cycle_start);
    return rest.count() == 0 || world.sleep(rest);
  };

  for (;;) {
    const auto cycle_start = world.now();
    // Stop requests are looked at once per cycle, before the time limit and before any grab, so a
    // stop set during the rest prevents another frame.
    if (control.stop_code.load() != kRunning) return BurstCyclesEnd::stopped;
    if (burst_time_is_up(cycle_start - started, limit)) {
      finish_unless_stopped(control);
      return BurstCyclesEnd::stopped;
    }
    if (mode == BurstMode::Manual) {
      // Idle reports keep the panel's clock moving until the first frame is kept. From then on a
      // manual burst reports only when it grabs.
      if (tally.frames == 0 && idle_report_due(last_idle_report, cycle_start)) {
        report("ok", std::nullopt);
        last_idle_report = cycle_start;
      }
      if (!take_pending(control)) {
        if (!world.sleep(kManualPoll)) return BurstCyclesEnd::program_stops;
        continue;
      }
    }

    auto grab = world.grab();
    if (!grab) {
      log::warn(kLog, "burst: {}", grab.error());
      // The last failure is reported and ends the cycles at once; earlier ones are only logged and
      // still wait out the interval, so a failing screen isn't hammered.
      if (++failures >= kBurstFailuresToStop) {
        report("error", screen_not_captured(grab.error()));
        return BurstCyclesEnd::failed;
      }
      if (!pace(cycle_start)) return BurstCyclesEnd::program_stops;
      continue;
    }

    const FrameSignature signature = frame_signature(*grab);
    // Counts grabs, not kept frames, so an on-change burst that keeps nothing new can still warn
    // about a black picture.
    black = signature_is_black(signature) ? black + 1 : 0;
    // Taken before the frame is sent, since send may block on a full queue and would make the
    // frame look later than it was.
    const std::uint64_t t = ms_between(started, world.now());
    // The on-change rules are consulted, and so updated, only in that mode; timed and manual
    // bursts keep every successful grab.
    const bool keep = mode != BurstMode::OnChange || on_change.keep(signature, t);
    if (keep) {
      // Read before the image is moved into the message.
      const std::uint32_t width = grab->width, height = grab->height;
      // The count so far is the frame's zero-based index. It grows only after a successful send,
      // so the indexes have no gaps.
      if (!world.send(FrameMessage{std::move(*grab), tally.frames, t}))
        return BurstCyclesEnd::writer_gone;
      ++tally.frames;
      tally.width = width;
      tally.height = height;
    }
    const std::string_view state = grab_state(tally.frames, black);
    // Sent for dropped grabs too, so the elapsed time advances while nothing changes on the
    // screen.
    report(state, state == "black" ? std::optional<std::string>(kComingOutBlack) : std::nullopt);
    if (tally.frames >= kMaxBurstFrames) {
      finish_unless_stopped(control);
      return BurstCyclesEnd::stopped;
    }
    failures = 0;
    if (!pace(cycle_start)) return BurstCyclesEnd::program_stops;
  }
}

// A stop code already set is answered without sleeping.
std::uint8_t wait_for_burst_stop(BurstWorld& world, const BurstControl& control) {
  for (;;) {
    const std::uint8_t code = control.stop_code.load();
    if (code != kRunning) return code;
    if (!world.sleep(kBurstStopPollEvery)) return kCancel;
  }
}

void run_burst(shell::App& app, std::shared_ptr<BurstControl> control,
               std::filesystem::path frames_folder, const DisplayArea& area, Options options,
               std::stop_token stop) {
  auto bursting = app.state<Bursting>();
  if (!bursting) return;
  BurstWorld world;
  world.grab = [area] { return grab_area(area); };
  world.emit = [&app](const BurstProgress& p) { emit_burst_progress(app, p); };
  world.sleep = [stop](milliseconds time) { return shell::sleep_unless_stopped(stop, time); };

  bool program_stops = !world.sleep(kBurstFirstGrabDelay);
  const bool display_found = !program_stops && display_still_there(area);
  // The writer is started even when no grab will follow, so every path below ends through the same
  // finish, which then answers no frames and lets the folder be removed.
  FrameWriter writer(frames_folder);
  world.send = [&writer](FrameMessage frame) { return writer.send(std::move(frame)); };
  // Two clocks: the wall clock names the burst, the steady one times its frames and is unaffected
  // by clock changes. Both are read after the first delay, which therefore doesn't count towards
  // the limit.
  const auto started_at = std::chrono::system_clock::now();
  const auto started = world.now();

  BurstTally tally;
  if (!program_stops) {
    // Starts as failed so that a missing display takes the same path as failing grabs: the error
    // stays on the panel until the user stops the burst.
    BurstCyclesEnd end = BurstCyclesEnd::failed;
    if (display_found) {
      end = run_burst_cycles(world, *control, options, started, tally);
    } else {
      world.emit(BurstProgress{0, 0,
                               options.seconds ? std::optional<std::uint64_t>(
                                                     std::uint64_t{*options.seconds} * 1000)
                                               : std::nullopt,
                               options.per_second, options.manual, "error",
                               std::string(kBurstDisplayGone)});
    }
    if (end == BurstCyclesEnd::failed) (void)wait_for_burst_stop(world, *control);
    // The token is asked again because a stop may have come during the wait above or in a cycle
    // that never slept.
    program_stops = end == BurstCyclesEnd::program_stops || stop.stop_requested();
  }

  // The stop code is read only once the writer is done, so a Cancel that comes while queued
  // frames are still being written throws them away too.
  WrittenFrames written = writer.finish();
  // When the writer went away by itself the code may still be kRunning; the frames it managed to
  // write are then kept and reviewed.
  const std::uint8_t code = program_stops ? kCancel : control->stop_code.load();
  scroll::close_hud_windows(app, scroll::burst_hud_labels);
  bursting->release();
  if (written.first_failure)
    log::error(kLog, "burst: couldn't write a frame: {}", *written.first_failure);
  if (code == kCancel || written.frames.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(frames_folder, ignored);
    return;
  }
  log::info(kLog, "burst: {} frames in {} ms", written.frames.size(),
            ms_between(started, world.now()));

  // The previous burst is swapped out under the lock but destroyed only at the reset below, after
  // the lock is released, so its cleanup never holds up others who need the stored burst.
  std::optional<StoredBurst> replaced;
  if (auto stored = bursting->stored.lock()) {
    replaced = std::exchange(
        **stored, StoredBurst{std::move(written.frames), std::nullopt,
                              std::make_shared<const FramesFolder>(frames_folder), started_at,
                              tally.width, tally.height});
  }
  replaced.reset();
  open_burst_review(app, *bursting);
}

}  // namespace tr::editor::burst
