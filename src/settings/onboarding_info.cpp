#include "settings/onboarding_info.h"

#include <algorithm>

#include "base/log.h"
#include "platform/key_grab_probe.h"
#include "platform/keyboard_settings.h"
#include "settings/login_item.h"
#include "settings/prefs.h"
#include "settings/shortcuts.h"

namespace tr::settings {

namespace {

constexpr const char* kPrintScreen = "PrintScreen";

// Whether the stored bindings hold the region capture on Print Screen alone.
bool region_bound_to_print_screen(Prefs& prefs) {
  auto bindings = prefs.bindings();
  if (!bindings) return false;
  return std::any_of(bindings->begin(), bindings->end(), [](const ShortcutBinding& b) {
    return b.mode == settings::CaptureMode::Region && b.key == kPrintScreen && b.modifiers == 0;
  });
}

std::optional<bool> print_screen_held_elsewhere() {
  auto held = platform::key_held_elsewhere(kPrintScreen);
  if (!held) return std::nullopt;
  return *held;
}

Result<shell::Answer> onboarding_info_command(shell::App& app, shell::Invoke&) {
  return shell::Answer::of_text(onboarding_info(app).dump());
}

Result<shell::Answer> screen_capture_granted(shell::App&, shell::Invoke&) {
  return shell::Answer::of(true);  // X11 lets every client read the screen
}

Result<shell::Answer> request_screen_capture(shell::App&, shell::Invoke&) {
  return shell::Answer::null();
}

// The welcome page tells the user when there is nothing to open.
Result<shell::Answer> open_keyboard_settings(shell::App&, shell::Invoke&) {
  if (auto opened = platform::open_keyboard_settings(); !opened) {
    log::error("tessarune_lib::onboarding", "could not open keyboard settings: {}", opened.error());
    return fail(opened.error());
  }
  return shell::Answer::null();
}

}  // namespace

bool print_screen_conflict(const std::optional<std::string>& region, bool grabbed_by_us,
                           const std::function<std::optional<bool>()>& held_elsewhere) {
  if (region != kPrintScreen || grabbed_by_us) return false;
  return held_elsewhere().value_or(false);
}

nlohmann::ordered_json onboarding_info(shell::App& app) {
  auto prefs = app.state<Prefs>();
  std::optional<std::string> region;
  bool first_run = false;
  bool auto_copy = true;
  bool conflict = false;
  if (prefs) {
    if (auto shortcut = prefs->read([](const Settings& s) { return s.shortcuts.region; }))
      region = *shortcut;
    std::optional<bool> held;  // asked only when the rule needs it
    conflict = print_screen_conflict(region, region_bound_to_print_screen(*prefs), [&held] {
      held = print_screen_held_elsewhere();
      return held;
    });
    // The key is free although our grab of it is not in force (say, the desktop's screenshot
    // shortcut was turned off since): take it now, so Print Screen reaches Tessarune at once.
    if (held == false) settings::restore_shortcuts_in_background(app);
    if (auto onboarded = prefs->read([](const Settings& s) { return s.onboarded; }))
      first_run = !*onboarded;
    if (auto copy = prefs->read([](const Settings& s) { return s.auto_copy; })) auto_copy = *copy;
  }
  std::optional<bool> launch;  // none: the entry cannot be read
  if (auto item = login_item_for())
    if (auto enabled = login_item_enabled(*item)) launch = *enabled;

  nlohmann::ordered_json info = nlohmann::ordered_json::object();
  info["platform"] = "linux";
  info["screenCapture"] = true;
  info["printScreenConflict"] = conflict;
  if (region) info["shortcut"] = *region;
  else info["shortcut"] = nullptr;
  if (launch) info["launchAtLogin"] = *launch;
  else info["launchAtLogin"] = nullptr;
  info["firstRun"] = first_run;
  info["autoCopy"] = auto_copy;
  info["desktopShortcuts"] = nullptr;
  return info;
}

void register_onboarding_info_commands(shell::CommandTable& table) {
  table.add("onboarding_info", shell::Runs::Main, onboarding_info_command);
  table.add("screen_capture_granted", shell::Runs::Main, screen_capture_granted);
  table.add("request_screen_capture", shell::Runs::Main, request_screen_capture);
  table.add("open_keyboard_settings", shell::Runs::Main, open_keyboard_settings);
}

}  // namespace tr::settings
