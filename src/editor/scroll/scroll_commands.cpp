/*
 * Lets the pages start, end and preview a scrolling capture. Starting makes its cheap checks
 * first, then closes the overlays, claims the single capture slot in the managed `Scrolling`
 * state, opens the heads-up windows and starts a thread on run_scroll_session. Stopping only
 * leaves a code in the shared control; the thread notices it and does the closing, releasing and
 * hand-off itself.
 */
#include "editor/scroll/scroll_commands.h"

#include <future>
#include <memory>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "capture/overlay_windows.h"
#include "editor/scroll/hud_windows.h"
#include "editor/scroll/region_on_monitor.h"
#include "editor/scroll/scroll_session.h"
#include "editor/sessions.h"
#include "shell/app.h"
#include "shell/args.h"

namespace tr::editor::scroll {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

constexpr const char* kNotStarted = "Scrolling capture couldn't start. Try again.";

std::string not_managed(const Invoke& invoke) {
  return format("state not managed for field `scrolling` on command `{}`", invoke.command);
}

Result<Answer> start_scrolling(App& app, Invoke& invoke) {
  auto region = shell::read_region(invoke, "region");
  if (!region) return fail(region.error());
  auto scrolling = app.state<Scrolling>();
  if (!scrolling) return fail(not_managed(invoke));
  auto area = region_on_monitor(app, invoke.window_label, *region);
  if (!area) return fail(area.error());
  if (auto tall = check_scroll_area(*area); !tall) return fail(tall.error());

  capture::close_overlays_and_wait(app);
  auto control = std::make_shared<ScrollControl>();
  // Claimed before any window opens, so a second start is refused without disturbing the running
  // capture's windows.
  if (auto claimed = claim_scrolling(*scrolling, control); !claimed) return fail(claimed.error());

  const DisplayArea grabbed = open_capture_hud(app, *area, scroll_hud_labels);
  // The thread owns a share of the control, so the control outlives release_scrolling; `app` is
  // only referenced and must outlast the thread.
  const bool started = app.start_thread([&app, control, grabbed](std::stop_token stop) {
    run_scroll_session(app, control, grabbed, stop);
  });
  // Without a thread nobody would run the end steps, and a claim left behind would refuse later
  // starts.
  if (!started) {
    log::error("tessarune_lib::scroll", "the scrolling capture thread didn't start");
    close_hud_windows(app, scroll_hud_labels);
    release_scrolling(*scrolling);
    return fail(kNotStarted);
  }
  log::info("tessarune_lib::scroll", "scrolling capture of {}x{} started", grabbed.w, grabbed.h);
  return Answer::null();
}

Result<Answer> stop_scrolling(App& app, Invoke& invoke) {
  auto cancel = shell::read_bool(invoke, "cancel");
  if (!cancel) return fail(cancel.error());
  auto scrolling = app.state<Scrolling>();
  if (!scrolling) return fail(not_managed(invoke));
  (void)finish_scrolling(*scrolling, *cancel);
  // Also the answer when nothing was running.
  return Answer::null();
}

// Answers empty bytes when there is no state, no preview or a broken lock.
Result<Answer> scroll_preview(App& app, Invoke&) {
  shell::Bytes bytes;
  if (auto scrolling = app.state<Scrolling>())
    if (auto held = scrolling->preview.lock()) bytes = **held;
  return Answer::raw(std::move(bytes));
}

}  // namespace

void register_scroll_commands(shell::CommandTable& table) {
  table.add("start_scrolling", Runs::Async, start_scrolling);
  table.add("stop_scrolling", Runs::Main, stop_scrolling);
  table.add("scroll_preview", Runs::Main, scroll_preview);
}

}  // namespace tr::editor::scroll
