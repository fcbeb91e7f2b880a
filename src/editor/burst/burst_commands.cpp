/*
 * Answers the page commands that start, stop and step a burst. start_burst checks its input,
 * reserves the running slot in Bursting, makes a frames folder, opens the panel windows and leaves
 * the capture to run_burst on a thread of its own. The other two commands pass the request on to
 * the burst controls. Once the slot is reserved, a failure in start_burst has to release it, or
 * later starts would be refused.
 */
#include "editor/burst/burst_commands.h"

#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "capture/overlay_windows.h"
#include "config/data_folder.h"
#include "editor/burst/burst_controls.h"
#include "editor/burst/burst_run.h"
#include "editor/burst/options.h"
#include "editor/bursting.h"
#include "editor/frames_folder.h"
#include "editor/scroll/hud_windows.h"
#include "editor/scroll/region_on_monitor.h"
#include "settings/prefs.h"
#include "shell/app.h"
#include "shell/args.h"

namespace tr::editor::burst {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

constexpr const char* kLog = "tessarune_lib::burst";
constexpr const char* kNotStarted = "The burst couldn't start. Try again.";

std::string not_managed(const Invoke& invoke) {
  return format("state not managed for field `bursting` on command `{}`", invoke.command);
}

// The application data folder, next to the settings file in use when there is one.
Result<std::filesystem::path> data_folder(App& app) {
  if (auto prefs = app.state<settings::Prefs>())
    return config::app_data_folder(prefs->settings_path());
  return config::app_data_folder();
}

Result<Answer> start_burst(App& app, Invoke& invoke) {
  auto region = shell::read_region(invoke, "region");
  if (!region) return fail(region.error());
  auto read = shell::read_argument(invoke, "options", options_from_json);
  if (!read) return fail(read.error());
  auto options = check_burst_options(*read);
  if (!options) return fail(options.error());
  auto bursting = app.state<Bursting>();
  if (!bursting) return fail(not_managed(invoke));

  auto area = scroll::region_on_monitor(app, invoke.window_label, *region);
  if (!area) return fail(area.error());
  if (auto big = check_burst_area(*area); !big) return fail(big.error());
  // All checks of the region and options come before this, so a refused request leaves the
  // overlays open.
  capture::close_overlays_and_wait(app);

  auto control = bursting->reserve(options->manual);
  // A failed reserve is an error of its own; an empty value in a successful one means that a burst
  // already runs.
  if (!control) return fail(control.error());
  if (!*control) return fail(kBurstAlreadyRuns);
  // The review is closed only after the slot is won, so a start refused because of a running burst
  // does not drop the frames under review.
  close_burst_review(app, *bursting);

  auto data = data_folder(app);
  if (!data) {
    bursting->release();
    return fail(data.error());
  }
  auto folder = make_frames_folder(*data);
  if (!folder) {
    bursting->release();
    return fail(folder.error());
  }

  const DisplayArea grabbed = scroll::open_capture_hud(app, *area, scroll::burst_hud_labels);
  // The thread outlives this call, so it gets copies of the control, folder, area and options. It
  // uses the area that open_capture_hud returned, not the one passed in.
  const bool started = app.start_thread(
      [&app, control = *control, folder = *folder, grabbed, opts = *options](std::stop_token stop) {
        run_burst(app, control, folder, grabbed, opts, stop);
      });
  if (!started) {
    log::error(kLog, "the burst's capture thread didn't start");
    // run_burst will not run to clean up, so the panel windows, the slot and the new folder are
    // undone here. A failed removal is ignored because the page gets the same message either way.
    scroll::close_hud_windows(app, scroll::burst_hud_labels);
    bursting->release();
    std::error_code ignored;
    std::filesystem::remove_all(*folder, ignored);
    return fail(kNotStarted);
  }
  log::info(kLog, "burst of {}x{} started", grabbed.w, grabbed.h);
  return Answer::null();
}

Result<Answer> stop_burst_command(App& app, Invoke& invoke) {
  auto cancel = shell::read_bool(invoke, "cancel");
  if (!cancel) return fail(cancel.error());
  auto bursting = app.state<Bursting>();
  if (!bursting) return fail(not_managed(invoke));
  stop_burst(*bursting, *cancel);
  return Answer::null();
}

Result<Answer> take_burst_frame_command(App& app, Invoke& invoke) {
  auto bursting = app.state<Bursting>();
  if (!bursting) return fail(not_managed(invoke));
  take_burst_frame(*bursting);
  return Answer::null();
}

}  // namespace

void register_burst_commands(shell::CommandTable& table) {
  // Starting waits for the overlays to close and touches the disk, so it is registered as Async
  // and not on the main thread.
  table.add("start_burst", Runs::Async, start_burst);
  table.add("stop_burst", Runs::Main, stop_burst_command);
  table.add("take_burst_frame", Runs::Main, take_burst_frame_command);
}

}  // namespace tr::editor::burst
