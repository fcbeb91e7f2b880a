/*
 * Decides whether a page may call a built-in command, from two constant tables. A call must come
 * from a local origin, name a listed command exactly and come from a window whose label fits a
 * listed pattern; failing one of these refuses it. The page column plays no part in the decision.
 */
#include "config/permissions.h"

#include <algorithm>
#include <array>

namespace tr::config {
namespace {

// The size must equal the number of rows: a larger one would add entries with an empty pattern,
// which match an empty label.
constexpr std::array<GrantedWindow, 14> kWindows = {{
    {"overlay", "overlay.html"},
    {"overlay-*", "overlay.html"},
    {"toast", "toast.html"},
    {"editor", "editor.html"},
    {"settings", "settings.html"},
    {"welcome", "welcome.html"},
    {"sync", "sync.html"},
    {"countdown", "scroll.html"},
    {"scroll-frame", "scroll.html"},
    {"scroll-panel", "scroll.html"},
    {"scroll-strip", "scroll.html"},
    {"burst-frame", "scroll.html"},
    {"burst-panel", "scroll.html"},
    {"burst-review", "burst.html"},
}};

constexpr std::array<std::string_view, 3> kCommands = {
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:window|start_dragging",
};

}  // namespace

std::span<const GrantedWindow> granted_windows() { return kWindows; }

std::span<const std::string_view> granted_commands() { return kCommands; }

bool label_matches(std::string_view pattern, std::string_view label) {
  if (!pattern.empty() && pattern.back() == '*') {
    auto prefix = pattern.substr(0, pattern.size() - 1);
    // substr stops at the label's end, so a short label simply compares unequal. "overlay-*"
    // matches "overlay-2" but not "overlay".
    return label.substr(0, prefix.size()) == prefix;
  }
  return pattern == label;
}

bool builtin_allowed(std::string_view command, std::string_view window_label, bool local_origin) {
  if (!local_origin) return false;
  if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) return false;
  return std::any_of(kWindows.begin(), kWindows.end(), [&](const GrantedWindow& window) {
    return label_matches(window.pattern, window_label);
  });
}

std::string acl_refusal(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

}  // namespace tr::config
