// The shortcut label the scrolling panel shows, and the percent-encoding of the panel's address.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "editor/scroll/hud_texts.h"

namespace tr::editor::scroll {
namespace {

TEST(ShortcutLabel, ModifiersInTheirFixedOrderAndKeysByTheirShortForm) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Control+Shift+KeyS", "Ctrl+Shift+S"},
      {"PrintScreen", "PrtSc"},
      {"Alt+PrintScreen", "Alt+PrtSc"},
      {"Super+Digit2", "Win+2"},
      // Shown in the order Ctrl, Win, Alt, Shift whatever the order written, each once.
      {"Shift+Alt+Super+Control+KeyA", "Ctrl+Win+Alt+Shift+A"},
      {"Shift+Shift+KeyA", "Shift+A"},
      // Another case or an unknown modifier is left out.
      {"control+KeyA", "A"},
      {"Hyper+Meta+KeyA", "A"},
      // The prefixes come off whatever follows them, even nothing; "Digi" is too short.
      {"Digit", ""},
      {"Digi", "Digi"},
      {"Key", ""},
      {"F5", "F5"},
      {"Space", "Space"},
      {"Enter", "Enter"},
      {"Tab", "Tab"},
      {"Control+", "Ctrl+"},
  };
  for (const auto& [shortcut, label] : cases) EXPECT_EQ(shortcut_label(shortcut), label) << shortcut;
}

TEST(ShortcutLabel, EveryKeyOfTheTable) {
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"Minus", "-"},          {"Equal", "="},         {"Quote", "'"},
      {"Comma", ","},          {"Slash", "/"},         {"Period", "."},
      {"PageUp", "Page Up"},   {"PageDown", "Page Down"}, {"PrintScreen", "PrtSc"},
      {"ArrowUp", "\u2191"},   {"ArrowDown", "\u2193"}, {"ArrowLeft", "\u2190"},
      {"ArrowRight", "\u2192"}, {"Backslash", "\\"},   {"Semicolon", ";"},
      {"Backquote", "`"},      {"BracketLeft", "["},   {"BracketRight", "]"},
  };
  for (const auto& [key, shown] : keys) {
    EXPECT_EQ(shortcut_label(key), shown) << key;
    EXPECT_EQ(shortcut_label("Control+" + key), "Ctrl+" + shown) << key;
  }
}

TEST(PercentEncode, KeepsUnreservedAsciiAndWritesEveryOtherByteInUpperCaseHex) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Ctrl+Shift+S", "Ctrl%2BShift%2BS"},
      {"PrtSc", "PrtSc"},
      {"Win+2", "Win%2B2"},
      {"azAZ09-._", "azAZ09-._"},
      {"Page Up", "Page%20Up"},
      {"~!*'()/&=?%#", "%7E%21%2A%27%28%29%2F%26%3D%3F%25%23"},
      {"\u2191", "%E2%86%91"},
      {std::string("\x00\x7F\xFF", 3), "%00%7F%FF"},
      {"", ""},
  };
  for (const auto& [text, encoded] : cases) EXPECT_EQ(percent_encode(text), encoded) << text;
}

}  // namespace
}  // namespace tr::editor::scroll
