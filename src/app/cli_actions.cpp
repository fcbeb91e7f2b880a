/*
 * Carries a parsed action to the capture or settings code by different routes: an immediate
 * capture is queued on the main thread, the benchmark goes to the blocking pool, and the others
 * are called directly.
 */
#include "app/cli_actions.h"

#include <chrono>

#include "capture/capture_trigger.h"
#include "settings/settings_window.h"

namespace tr::app {

void run_cli_action(shell::App& app, const CliAction& action) {
  if (const auto* now = action.get_if<CliAction::CaptureNow>()) {
    // Copied, because the action is only a reference and may be gone when the queued task runs.
    const auto mode = now->mode;
    app.post_main([&app, mode] { capture::start_capture(app, mode); });
  } else if (const auto* delayed = action.get_if<CliAction::DelayedCapture>()) {
    capture::start_delayed_capture(app, delayed->mode, delayed->seconds);
  } else if (action.is<CliAction::OpenSettings>()) {
    settings::open_settings_window(app, std::nullopt);
  } else if (action.is<CliAction::Benchmark>()) {
    app.blocking().submit([&app] { capture::run_benchmark(app); });
  }
}

void on_second_instance(shell::App& app, const std::vector<std::string>& argv) {
  // Also keeps begin() + 1 within range for an empty list.
  if (argv.size() < 2) return;
  run_cli_action(app, parse_cli(std::vector<std::string>(argv.begin() + 1, argv.end())));
}

void cli_action_after_pause(shell::App& app, CliAction action) {
  (void)app.post_main_after(std::chrono::milliseconds(700), [&app, action] { run_cli_action(app, action); });
}

}  // namespace tr::app
