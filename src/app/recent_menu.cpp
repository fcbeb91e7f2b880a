/*
 * Turns the stored captures into the entries of a tray submenu in two stages: recent_menu_content
 * works out texts and flags as plain data, then build_recent_menu applies them to the live menu.
 * refresh_recent_menu feeds both, reading the index where it is called and handing the result to
 * the main thread. Tray and menu are looked up in the app at each rebuild, so a call that comes
 * too early ends quietly.
 */
#include "app/recent_menu.h"

#include <utility>

#include "app/tray_menu.h"
#include "base/text.h"
#include "shell/native_texts.h"

namespace tr::app {

namespace {

bool same_day(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

}  // namespace

std::string recent_label(const library::Capture& capture, const std::tm& today) {
  const std::string size = tr::format("{} \u00d7 {}", capture.width, capture.height);
  // Whole seconds, rounded down also before 1970.
  const std::int64_t ms = capture.created_at;
  // Division truncates towards zero, so a negative remainder takes one more second off: -1500 ms
  // gives -1 with remainder -500, hence -2, while -2000 ms stays at -2.
  const std::int64_t seconds = ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  // A year of more than four digits is no date a label can show.
  if (!::localtime_r(&when, &local) || local.tm_year < -1900 || local.tm_year > 9999 - 1900)
    return size;
  char time[32];
  const char* pattern = same_day(local, today) ? "%H:%M" : "%Y-%m-%d %H:%M";
  if (std::strftime(time, sizeof time, pattern, &local) == 0) return size;
  return tr::format("{} \u00b7 {}", time, size);
}

RecentMenuContent recent_menu_content(const std::vector<library::Capture>& list, bool keep,
                                      std::time_t now, std::string_view none_text) {
  RecentMenuContent content;
  std::tm today{};
  (void)::localtime_r(&now, &today);
  for (std::size_t i = 0; i < list.size() && i < kRecentMenuCaptures; ++i)
    content.entries.push_back({"recent:" + list[i].id, recent_label(list[i], today), true});
  if (list.empty()) content.entries.push_back({"recent-none", std::string(none_text), false});
  content.keep_checked = keep;
  content.clear_enabled = !list.empty();
  return content;
}

void build_recent_menu(shell::App& app, const std::vector<library::Capture>& list, bool keep) {
  auto menu = app.state<TrayMenu>();
  auto tray = app.state<platform::Tray>();
  if (!menu || !tray || !menu->recent_menu) return;
  const RecentMenuContent content = recent_menu_content(
      list, keep, std::time(nullptr), shell::translate_native_text(app, kNoRecentText));
  // The two fixed items are the same objects at each rebuild: they are taken out here with the
  // rest and appended again last, which keeps them below the captures.
  menu->recent_menu->remove_all();
  // An entry the tray refuses only leaves the submenu shorter; the next rebuild tries again.
  for (const auto& entry : content.entries)
    if (auto item = tray->create_item(entry.id, entry.text, entry.enabled, std::nullopt))
      (void)menu->recent_menu->append(*item);
  if (auto separator = tray->create_separator()) (void)menu->recent_menu->append(*separator);
  (void)menu->recent_menu->append(menu->keep_item);
  (void)menu->recent_menu->append(menu->clear_item);
  menu->keep_item->set_checked(content.keep_checked);
  menu->clear_item->set_enabled(content.clear_enabled);
}

void refresh_recent_menu(shell::App& app) {
  const auto folder = library::history_dir();
  auto list = folder ? library::load_history_index(*folder) : std::vector<library::Capture>{};
  const bool keep = library::keep_history_enabled(app);
  // The list and the flag travel inside the posted task, so the rebuild shows what was read here.
  if (app.is_main_thread())
    return build_recent_menu(app, list, keep);
  (void)app.post_main(
      [&app, list = std::move(list), keep] { build_recent_menu(app, list, keep); });
}

}  // namespace tr::app
