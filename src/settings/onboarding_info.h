// What the welcome page needs to know (onboarding_info) and the Print Screen rule behind its
// first step, plus the small onboarding commands of this platform. Main thread (quick
// commands); nothing here fails towards the page.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::settings {

// Whether another program keeps the Print Screen key from Tessarune: only a region shortcut of
// exactly "PrintScreen" can conflict, and it does when our own grab of that key is not in force
// and `held_elsewhere` says another client holds it (none: it cannot be told, no conflict).
bool print_screen_conflict(const std::optional<std::string>& region, bool grabbed_by_us,
                           const std::function<std::optional<bool>()>& held_elsewhere);

// The OnboardingInfo object: platform "linux", screenCapture true, printScreenConflict,
// shortcut, launchAtLogin (null when unreadable), firstRun, autoCopy, desktopShortcuts null.
// Without readable settings: shortcut null, no conflict, firstRun false, autoCopy true.
// Keys in that order.
nlohmann::ordered_json onboarding_info(shell::App& app);

// onboarding_info, screen_capture_granted, request_screen_capture, open_keyboard_settings.
void register_onboarding_info_commands(shell::CommandTable& table);

}  // namespace tr::settings
