// The settings window: the one window of the settings page, opened or brought forward at a
// section, and the restore of the capture shortcuts when it goes (the page's shortcut recorder
// pauses them). Any thread: work that touches windows is done on the main thread (posted there
// from other threads). Failures are logged, never answered.
#pragma once

#include <optional>
#include <string>

#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::settings {

inline constexpr const char* kSettingsLabel = "settings";

// The window's page: "settings.html", or "settings.html#" and the section text as it stands.
std::string settings_page_address(const std::optional<std::string>& section);

// Notes the section in the settings state's slot (none: the slot is emptied); then, when the window is
// open, sends settings:section (only with a section) and shows and focuses it; else creates it
// on the page address with the title, size and theme of the moment.
void open_settings_window(shell::App& app, std::optional<std::string> section);

// The window's destroyed handler: registers the stored capture shortcuts again, on a thread of
// their own.
void on_settings_window_destroyed(shell::App& app);

// open_settings_at (argument `section`, text): opens the window at that section; answers null.
void register_settings_window_commands(shell::CommandTable& table);

}  // namespace tr::settings
