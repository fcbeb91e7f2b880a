// What the settings side keeps for the process besides the settings record (Prefs): the section
// the settings window was asked to open at, and how a capture is started from here (a shortcut
// press, the onboarding's first capture). The capture sits above settings, so start-up installs
// that starter. Any thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "settings/capture_mode.h"
#include "shell/app.h"

namespace tr::settings {

using CaptureTrigger = std::function<void(shell::App&, CaptureMode)>;

struct SettingsState {
  Guarded<std::optional<std::string>> settings_section;  // taken by settings_section
  Guarded<CaptureTrigger> capture_trigger;
};

// The settings state the shell manages; null before start-up made it.
std::shared_ptr<SettingsState> settings_state(shell::App& app);

// Sets how captures start; the program sets the capture subsystem's trigger at start-up.
void set_capture_trigger(shell::App& app, CaptureTrigger trigger);
// Starts a capture in this mode; nothing happens (and the log says so) without a trigger.
void trigger_capture(shell::App& app, CaptureMode mode);

}  // namespace tr::settings
