/*
 * Ends onboarding in a fixed order: store the flag, close the welcome window, then perhaps
 * schedule a first capture. The command runs on a worker, so window and capture work is posted to
 * the main thread. The posted tasks hold the App by reference, so it must outlive them.
 */
#include "settings/onboarding.h"

#include <chrono>

#include "base/log.h"
#include "settings/prefs.h"
#include "settings/settings_state.h"
#include "shell/args.h"
#include "shell/window_helpers.h"

namespace tr::settings {

namespace {

void start_region_capture(shell::App& app) { trigger_capture(app, CaptureMode::Region); }

Result<shell::Answer> finish_onboarding_command(shell::App& app, shell::Invoke& invoke) {
  auto try_capture = shell::read_bool(invoke, "tryCapture");
  if (!try_capture) return fail(std::move(try_capture.error()));
  if (auto done = finish_onboarding(app, *try_capture); !done) return fail(std::move(done.error()));
  return shell::Answer::null();
}

}  // namespace

void open_welcome_window(shell::App& app) {
  (void)shell::open_app_window(app, kWelcomeLabel, "welcome.html", "Welcome to Tessarune", 560, 560);
}

Status finish_onboarding(shell::App& app, bool try_capture, CaptureStarter start) {
  auto prefs = app.state<Prefs>();
  if (!prefs) return fail("Settings aren't loaded yet.");
  // Only onboarded changes: the record is neither normalised nor announced.
  if (auto stored = prefs->write_field([](Settings& s) { s.onboarded = true; }); !stored)
    return fail(std::move(stored.error()));
  (void)app.post_main([&app] {
    // The window may already be gone by the time this runs, hence the lookup inside the task.
    if (shell::Window* welcome = app.window(kWelcomeLabel)) welcome->destroy();
  });
  if (try_capture) {
    // An empty starter means the region capture. The chosen one is moved into the task, which runs
    // after this function has returned.
    CaptureStarter first = start ? std::move(start) : start_region_capture;
    if (!app.post_main_after(std::chrono::milliseconds(kFirstCaptureDelayMs),
                             [&app, first = std::move(first)] { first(app); }))
      log::warn("tessarune_lib::onboarding",
                "could not start the first capture: the program is ending");
  }
  // Reached even when a post was refused: the flag is already saved, so onboarding counts as
  // finished.
  return {};
}

void register_onboarding_commands(shell::CommandTable& table) {
  table.add("finish_onboarding", shell::Runs::Async, finish_onboarding_command);
}

}  // namespace tr::settings
