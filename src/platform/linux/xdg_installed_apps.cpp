// Installed applications on an XDG desktop: their desktop entries in the `applications` folder
// of $XDG_DATA_HOME (default ~/.local/share) and then of each folder of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share). The launcher file named after an application is the counterpart
// of a Start menu shortcut; the list of every entry's display name, that of the Apps folder.
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "platform/installed_apps.h"
#include "platform/linux/xdg_desktop_entry.h"
#include "platform/unicode_text.h"

namespace tr::platform {

namespace fs = std::filesystem;

namespace {

constexpr auto kListLifetime = std::chrono::seconds(300);

// An entry the user would see as an installed application.
bool is_installed(const fs::path& file, bool shown_only) {
  auto entry = read_desktop_entry(file);
  if (!entry || !is_launchable(*entry) || !try_exec_found(*entry)) return false;
  return !shown_only || !entry->no_display;
}

std::string unicode_lower(std::string_view text) {
  std::string out;
  for (char32_t c : utf8_characters(text)) out += full_lower(c);
  return out;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Every desktop entry under `folder`, by its desktop file id (the path below the folder with
// '/' turned into '-'); an id already taken by an earlier folder is left alone.
void collect_entries(const fs::path& root, const fs::path& folder, int depth,
                     std::map<std::string, fs::path>& by_id, std::vector<std::string>& order) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  std::vector<fs::path> subfolders;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path path = it->path();
    std::error_code kind_error;
    if (fs::is_directory(path, kind_error)) {
      subfolders.push_back(path);
      continue;
    }
    if (path.extension() != ".desktop") continue;
    std::string id = path.lexically_relative(root).generic_string();
    for (auto& c : id)
      if (c == '/') c = '-';
    if (by_id.emplace(id, path).second) order.push_back(id);
  }
  if (depth <= 0) return;
  for (const auto& sub : subfolders) collect_entries(root, sub, depth - 1, by_id, order);
}

// The desktop's list of applications: (display name, entry file) of every entry that is
// installed and shown, in folder order. Entries the user's folder hides (Hidden=true under the
// same id) are left out, as they are from the desktop's menus.
struct AppsList {
  std::mutex mutex;
  std::optional<std::chrono::steady_clock::time_point> read_at;
  std::vector<fs::path> folders;
  std::vector<std::pair<std::string, fs::path>> items;
};

AppsList& apps_list() {
  static AppsList list;
  return list;
}

std::vector<std::pair<std::string, fs::path>> read_apps_list(const std::vector<fs::path>& folders) {
  std::map<std::string, fs::path> by_id;
  std::vector<std::string> order;
  for (const auto& folder : folders) collect_entries(folder, folder, 8, by_id, order);
  std::vector<std::pair<std::string, fs::path>> items;
  for (const auto& id : order) {
    const fs::path& file = by_id[id];
    auto entry = read_desktop_entry(file);
    if (!entry || !is_launchable(*entry) || entry->no_display || !try_exec_found(*entry)) continue;
    items.emplace_back(entry->name, file);
  }
  return items;
}

std::optional<fs::path> find_in_apps_list(std::string_view name) {
  AppsList& list = apps_list();
  std::lock_guard lock(list.mutex);
  const auto now = std::chrono::steady_clock::now();
  const auto folders = application_folders();
  // A changed set of folders (another XDG environment) is another list.
  if (!list.read_at || now - *list.read_at >= kListLifetime || list.folders != folders) {
    list.items = read_apps_list(folders);
    list.folders = folders;
    list.read_at = now;
  }
  for (const auto& [display, file] : list.items)
    if (same_name(display, name)) return file;
  return std::nullopt;
}

fs::path absolute_or_empty(const char* value) {
  if (!value || !*value) return {};
  fs::path path(value);
  return path.is_absolute() ? path : fs::path();
}

// $XDG_DATA_HOME/applications (default ~/.local/share/applications).
std::optional<fs::path> user_application_folder() {
  fs::path home = absolute_or_empty(std::getenv("XDG_DATA_HOME"));
  if (home.empty()) {
    const fs::path user = absolute_or_empty(std::getenv("HOME"));
    if (!user.empty()) home = user / ".local" / "share";
  }
  if (home.empty()) return std::nullopt;
  return home / "applications";
}

// The applications folder of each absolute folder of $XDG_DATA_DIRS, in order.
std::vector<fs::path> shared_application_folders() {
  std::vector<fs::path> out;
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string_view list = dirs && *dirs ? dirs : "/usr/local/share/:/usr/share/";
  while (true) {
    const std::size_t colon = list.find(':');
    const fs::path folder(std::string(list.substr(0, colon)));
    if (folder.is_absolute()) out.push_back(folder / "applications");
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  return out;
}

}  // namespace

std::vector<fs::path> application_folders() {
  std::vector<fs::path> out;
  if (auto home = user_application_folder()) out.push_back(*home);
  auto shared = shared_application_folders();
  out.insert(out.end(), shared.begin(), shared.end());
  return out;
}

std::optional<fs::path> shared_application_folder() {
  for (const auto& folder : shared_application_folders()) {
    std::error_code error;
    if (fs::is_directory(folder, error)) return folder;
  }
  return std::nullopt;
}

std::optional<fs::path> find_file_in_folder(const fs::path& folder, std::string_view target,
                                            int depth,
                                            const std::function<bool(const fs::path&)>& accept) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return std::nullopt;
  std::vector<fs::path> subfolders;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const fs::path path = it->path();
    std::error_code kind_error;
    const bool is_folder = fs::is_directory(path, kind_error);
    if (kind_error && kind_error != std::errc::no_such_file_or_directory) continue;
    if (is_folder) {
      subfolders.push_back(path);
      continue;
    }
    if (unicode_lower(path.filename().string()) == target && accept(path)) return path;
  }
  if (depth <= 0) return std::nullopt;
  for (const auto& sub : subfolders)
    if (auto hit = find_file_in_folder(sub, target, depth - 1, accept)) return hit;
  return std::nullopt;
}

std::optional<fs::path> find_installed_app(std::string_view name) {
  const std::string target = unicode_lower(std::string(name) + ".desktop");
  for (const auto& folder : application_folders()) {
    auto hit = find_file_in_folder(folder, target, 3,
                                   [](const fs::path& file) { return is_installed(file, false); });
    if (hit) return hit;
  }
  return find_in_apps_list(name);
}

}  // namespace tr::platform
