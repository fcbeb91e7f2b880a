// Finishing onboarding, the first capture that may follow it, and the welcome window of a first
// run. Threads as marked; failures are the sentences the welcome page shows.
#pragma once

#include <functional>

#include "base/result.h"
#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::settings {

inline constexpr const char* kWelcomeLabel = "welcome";

// The pause between the welcome window closing and the first capture.
inline constexpr int kFirstCaptureDelayMs = 350;

// What starts the first capture (main thread): the region capture by default.
using CaptureStarter = std::function<void(shell::App&)>;

// Main thread. Opens the welcome window (welcome.html, 560 x 560), or brings it forward. The
// setup step calls it on a first run, while `onboarded` is false.
void open_welcome_window(shell::App& app);

// Any thread but the main one. Sets `onboarded` under the settings lock alone and saves it (no
// settings:changed); then closes the welcome window and, when `try_capture`, has `start` run
// on the main thread kFirstCaptureDelayMs later (App::post_main_after). Fails with "Couldn't
// save settings: {0}" (nothing changes then), "poisoned lock: another task failed inside", or
// "Settings aren't loaded yet.".
Status finish_onboarding(shell::App& app, bool try_capture, CaptureStarter start = {});

// finish_onboarding (argument `tryCapture`, bool).
void register_onboarding_commands(shell::CommandTable& table);

}  // namespace tr::settings
