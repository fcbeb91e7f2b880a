// The Send-to list as the rest of delivery sees it: the built-in applications, the working list
// made from the stored one, each entry resolved to its name, monogram and launch path, and the
// applications the Send menu shows. Any thread; nothing here fails (an application that cannot
// be found is not installed).
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/prefs.h"
#include "settings/settings.h"

namespace tr::delivery {

struct BuiltinApp {
  std::string_view id;
  std::string_view name;
  std::string_view monogram;
};

// The built-in applications, in the order missing ones are appended to the list. On this
// desktop each is found by its launcher file claude.desktop, chatgpt.desktop, codex.desktop or
// cursor.desktop (the name lower-cased, as the vendors' packages install them), else by any
// installed launcher whose display name is exactly the name (an unofficial package's
// claude-desktop.desktop with Name=Claude, say).
inline constexpr std::array<BuiltinApp, 4> DEFAULT_SEND_APPS = {{
    {"claude", "Claude", "C"},
    {"chatgpt", "ChatGPT", "G"},
    {"codex", "Codex", "X"},
    {"cursor", "Cursor", "Cu"},
}};

inline constexpr std::string_view kCustomPrefix = "custom-";

// The built-in application of that id, or null.
const BuiltinApp* builtin_app(std::string_view id);

// A user-added entry: a `custom-` id and a path.
bool is_user_added(const settings::SendEntry& entry);

// A copy of the stored list taken under the settings lock; empty when the lock is broken.
std::vector<settings::SendEntry> stored_send_apps(settings::Prefs& prefs);

// The working list: built-in entries and user-added ones with a path, each id once (the first
// wins), then the missing built-ins in table order, shown and not removed.
std::vector<settings::SendEntry> normalise_send_apps(
    const std::vector<settings::SendEntry>& stored);

struct ResolvedApp {
  std::string name;
  std::string monogram;
  std::optional<std::filesystem::path> launch_path;  // none: not installed
};

// A user-added entry: its stored name ("App" without one), its one-letter monogram and its
// path while that file exists. A built-in: the table's name and monogram, and where the
// desktop has it installed.
ResolvedApp resolve_send_app(const settings::SendEntry& entry);

// One application of the Send menu.
struct SendApp {
  std::string id;
  std::string name;
  std::string monogram;
};

// The entry as the Send menu shows it, or nothing when it is not installed.
std::optional<SendApp> resolve_send_app_entry(const settings::SendEntry& entry);

// The `send_apps` answer for a stored list: the shown, installed applications of the working
// list, with monograms that tell them apart.
std::vector<SendApp> send_apps_of(const std::vector<settings::SendEntry>& stored);

// [{"id","name","monogram"}, ...] in that key order.
std::string send_apps_json(const std::vector<SendApp>& apps);

}  // namespace tr::delivery
