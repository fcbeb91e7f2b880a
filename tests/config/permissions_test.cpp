/*
 * Checks which built-in commands a window may call, given the command name, the window's label and
 * whether its page is local. The tests cross a list of window labels with allowed and refused
 * commands, then vary the labels alone. The last one ties the granted windows to the pages known
 * to inline_script_hashes.
 */
#include "config/permissions.h"

#include <gtest/gtest.h>

#include "config/app_config.h"

namespace tr::config {
namespace {

constexpr std::string_view kListen = "plugin:event|listen";
constexpr std::string_view kUnlisten = "plugin:event|unlisten";
constexpr std::string_view kDrag = "plugin:window|start_dragging";

// Two numbered overlay labels stand for the whole "overlay-" family; the others are exact names.
const std::string_view kEveryWindow[] = {
    "overlay",      "overlay-1",    "overlay-12",  "toast",        "editor",
    "settings",     "welcome",      "sync",        "countdown",    "scroll-frame",
    "scroll-panel", "scroll-strip", "burst-frame", "burst-panel",  "burst-review",
};

TEST(Permissions, TheThreeCommandsAreAllowedToEveryWindowOfLocalPages) {
  for (auto label : kEveryWindow)
    for (auto command : {kListen, kUnlisten, kDrag}) {
      // The last argument says that the page is local. With false, the same command and label must
      // be refused.
      EXPECT_TRUE(builtin_allowed(command, label, true)) << command << " " << label;
      EXPECT_FALSE(builtin_allowed(command, label, false)) << "remote " << command << " " << label;
    }
}

TEST(Permissions, OtherBuiltInCommandsAreRefusedEverywhere) {
  for (auto label : kEveryWindow)
    for (std::string_view command :
         {"plugin:event|emit", "plugin:event|emit_to", "plugin:window|close",
          "plugin:window|set_position", "plugin:webview|create_webview", "plugin:app|version",
          "plugin:updater|check", "plugin:dialog|open", "plugin:global-shortcut|register",
          "plugin:event|listen ", "plugin:event|LISTEN", "plugin:event", "event|listen",
          "start_dragging", ""})
      EXPECT_FALSE(builtin_allowed(command, label, true)) << command << " " << label;
}

TEST(Permissions, LabelsMatchExactlyOrByTheOverlayPrefix) {
  struct Case {
    std::string_view label;
    bool allowed;
  };
  // The prefix includes the hyphen and needs nothing after it, so "overlay-" passes and "overlay3"
  // does not. A star in a label is an ordinary character: "overlay-*" passes through its prefix,
  // while "scroll-*" matches no name.
  const Case cases[] = {
      {"overlay", true},       {"overlay-3", true},     {"overlay-", true},
      {"overlay-x", true},     {"overlay3", false},     {"overlays", false},
      {"Overlay", false},      {"xoverlay-1", false},   {"overla", false},
      {"toast-1", false},      {"settings2", false},    {"scroll", false},
      {"burst", false},        {"main", false},         {"", false},
      {"scroll-*", false},     {"overlay-*", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(builtin_allowed(kListen, c.label, true), c.allowed) << "'" << c.label << "'";
}

TEST(Permissions, RefusalText) {
  EXPECT_EQ(acl_refusal("plugin:event|emit"), "Command plugin:event|emit not allowed by ACL");
  EXPECT_EQ(acl_refusal("plugin:window|close"), "Command plugin:window|close not allowed by ACL");
}

TEST(Permissions, EveryGrantedWindowShowsAPageOfTheTable) {
  // The list above has 15 labels; "overlay-1" and "overlay-12" fall under one pattern, which
  // leaves 14.
  ASSERT_EQ(granted_windows().size(), 14u);
  // The granted page is stored without its leading slash, which the lookup needs, so it is added
  // here.
  for (const auto& window : granted_windows())
    EXPECT_TRUE(inline_script_hashes("/" + std::string(window.page)).has_value())
        << window.pattern << " " << window.page;
}

}  // namespace
}  // namespace tr::config
