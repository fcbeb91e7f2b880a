/*
 * A table checks which command line keyboard_settings_command picks for a desktop name and a set
 * of installed programs. The check for an installed program is passed in as a function over the
 * case's own set, so the programs of the test machine play no part.
 */
#include "platform/keyboard_settings.h"

#include <set>

#include <gtest/gtest.h>

namespace tr::platform {
namespace {

using Argv = std::vector<std::string>;

TEST(KeyboardSettings, TheCurrentDesktopsOwnSettingsComeFirstThenAnyInstalledOne) {
  struct Case {
    std::string desktop;
    std::set<std::string> installed;
    // Empty when none of the installed programs is a known settings program; xdg-open alone does
    // not count.
    std::optional<Argv> command;
  };
  // With the same two programs installed, GNOME gets gnome-control-center and XFCE gets
  // xfce4-keyboard-settings, so the desktop decides. "ubuntu:GNOME" is a colon-separated list in
  // which one known name is enough.
  const std::vector<Case> table = {
      {"GNOME", {"gnome-control-center", "xfce4-keyboard-settings"}, Argv{"gnome-control-center", "keyboard"}},
      {"ubuntu:GNOME", {"gnome-control-center"}, Argv{"gnome-control-center", "keyboard"}},
      {"Unity", {"gnome-control-center"}, Argv{"gnome-control-center", "keyboard"}},
      {"XFCE", {"gnome-control-center", "xfce4-keyboard-settings"}, Argv{"xfce4-keyboard-settings"}},
      {"KDE", {"systemsettings5"}, Argv{"systemsettings5", "kcm_keys"}},
      {"KDE", {"systemsettings", "systemsettings5"}, Argv{"systemsettings", "kcm_keys"}},
      {"X-Cinnamon", {"cinnamon-settings"}, Argv{"cinnamon-settings", "keyboard"}},
      {"MATE", {"mate-keybinding-properties"}, Argv{"mate-keybinding-properties"}},
      // The desktop's own program is missing: another installed one stands in.
      {"XFCE", {"gnome-control-center"}, Argv{"gnome-control-center", "keyboard"}},
      {"", {"lxqt-config-globalkeyshortcuts"}, Argv{"lxqt-config-globalkeyshortcuts"}},
      {"GNOME", {}, std::nullopt},
      {"", {"xdg-open"}, std::nullopt},
  };
  for (const auto& c : table) {
    auto installed = [&c](const std::string& program) { return c.installed.count(program) > 0; };
    EXPECT_EQ(keyboard_settings_command(c.desktop, installed), c.command) << c.desktop;
  }
}

}  // namespace
}  // namespace tr::platform
