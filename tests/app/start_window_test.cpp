/*
 * Fixes the settings of the window the program starts with and ties them to the configuration. The
 * label must be one that the permissions let listen for events, and the page must have an entry
 * among the inline script hashes, so renaming either needs a matching change there.
 */
#include <gtest/gtest.h>

#include "app/start_window.h"
#include "config/app_config.h"
#include "config/permissions.h"

namespace tr::app {
namespace {

TEST(StartWindow, IsTheHiddenOverlay) {
  shell::WindowSettings w = start_window();
  EXPECT_EQ(w.label, "overlay");
  EXPECT_EQ(w.url, "overlay.html");
  EXPECT_EQ(w.title, "Tessarune capture");
  EXPECT_EQ(w.width, 800);
  EXPECT_EQ(w.height, 600);
  // Position and theme stay unset, and the window does not ask to be centred either.
  EXPECT_FALSE(w.x.has_value());
  EXPECT_FALSE(w.y.has_value());
  EXPECT_FALSE(w.theme.has_value());
  struct Flag {
    const char* name;
    bool value, expected;
  };
  const Flag flags[] = {
      {"visible", w.visible, false},       {"transparent", w.transparent, true},
      {"decorations", w.decorations, false}, {"shadow", w.shadow, false},
      {"resizable", w.resizable, false},   {"always_on_top", w.always_on_top, true},
      {"skip_taskbar", w.skip_taskbar, true}, {"focus", w.focus, true},
      {"focusable", w.focusable, true},    {"center", w.center, false},
      {"maximizable", w.maximizable, true}, {"minimizable", w.minimizable, true},
      {"closable", w.closable, true},
  };
  // The name is printed because the two compared values alone would not tell which flag differs.
  for (const auto& flag : flags) EXPECT_EQ(flag.value, flag.expected) << flag.name;
  // The start window is a window of the grant, on a page that exists.
  EXPECT_TRUE(config::builtin_allowed("plugin:event|listen", w.label, true));
  // The hashes are looked up by a path with a leading slash, which the window's address lacks:
  // "/overlay.html".
  EXPECT_TRUE(config::inline_script_hashes("/" + w.url).has_value());
}

}  // namespace
}  // namespace tr::app
