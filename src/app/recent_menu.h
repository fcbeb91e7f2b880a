// The tray's "Recent captures" submenu, filled from the Recent captures index. The index is
// read on the calling thread (any); the menu itself changes on the main thread only. Failures
// to make or append an entry are dropped; the rest of the submenu is still built.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "library/history.h"
#include "shell/app.h"

namespace tr::app {

// The most captures the submenu lists.
inline constexpr std::size_t kRecentMenuCaptures = 10;

// One entry above the submenu's fixed part.
struct RecentEntry {
  std::string id;  // "recent:<capture id>", or "recent-none"
  std::string text;
  bool enabled = true;
  bool operator==(const RecentEntry&) const = default;
};

// What the submenu shows: the entries, then a separator, `recent-keep` and `recent-clear`.
struct RecentMenuContent {
  std::vector<RecentEntry> entries;
  bool keep_checked = true;
  bool clear_enabled = false;
  bool operator==(const RecentMenuContent&) const = default;
};

// A capture's label: its local time ("%H:%M" when its local date is `today`'s, else
// "%Y-%m-%d %H:%M"), " · ", then width " × " height; the size alone when createdAt can't be
// made a date and time. Pure but for the time zone.
std::string recent_label(const library::Capture& capture, const std::tm& today);

// The content for the list (newest first): its first ten captures, or the disabled
// `recent-none` with `none_text`; `recent-keep` checked as `keep`; `recent-clear` enabled when
// the list is not empty. `now` gives today's local date.
RecentMenuContent recent_menu_content(const std::vector<library::Capture>& list, bool keep,
                                      std::time_t now, std::string_view none_text);

// Main thread: empties the submenu and fills it for the list anew. Nothing happens before the
// tray menu exists.
void build_recent_menu(shell::App& app, const std::vector<library::Capture>& list, bool keep);

// Reads the index (an empty list without a history folder) and `keepHistory`, then rebuilds
// the submenu on the main thread (at once when called there). Any thread.
void refresh_recent_menu(shell::App& app);

}  // namespace tr::app
