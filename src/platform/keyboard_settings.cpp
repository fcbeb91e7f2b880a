#include "platform/keyboard_settings.h"

#include "base/text.h"

namespace tr::platform {

namespace {

struct DesktopSettings {
  std::string_view desktop;  // a name of XDG_CURRENT_DESKTOP, lower case
  std::vector<std::string> argv;
};

// Known desktops and the program that shows their keyboard shortcuts (the screenshot key among
// them), in the order they are tried when the current desktop has none installed.
const std::vector<DesktopSettings>& known_settings() {
  static const std::vector<DesktopSettings> known = {
      {"gnome", {"gnome-control-center", "keyboard"}},
      {"kde", {"systemsettings", "kcm_keys"}},
      {"kde", {"systemsettings5", "kcm_keys"}},
      {"xfce", {"xfce4-keyboard-settings"}},
      {"x-cinnamon", {"cinnamon-settings", "keyboard"}},
      {"mate", {"mate-keybinding-properties"}},
      {"lxqt", {"lxqt-config-globalkeyshortcuts"}},
  };
  return known;
}

std::vector<std::string> desktop_names(std::string_view list) {
  std::vector<std::string> names;
  while (!list.empty()) {
    const std::size_t colon = list.find(':');
    std::string name = ascii_lower(list.substr(0, colon));
    // Ubuntu's and Budgie's sessions are GNOME underneath.
    if (name == "unity" || name == "budgie") name = "gnome";
    if (!name.empty()) names.push_back(std::move(name));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return names;
}

}  // namespace

std::optional<std::vector<std::string>> keyboard_settings_command(
    std::string_view current_desktop, const std::function<bool(const std::string&)>& installed) {
  for (const std::string& name : desktop_names(current_desktop))
    for (const auto& known : known_settings())
      if (known.desktop == name && installed(known.argv.front())) return known.argv;
  for (const auto& known : known_settings())
    if (installed(known.argv.front())) return known.argv;
  return std::nullopt;
}

}  // namespace tr::platform
