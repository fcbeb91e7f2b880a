/*
 * Manages the desktop autostart file that launches the program at login. login_item_for settles
 * the executable and the file's location in a LoginItem, which the other operations take and act
 * on. Both queries read the file through read_entry and share the test in counts_as_enabled; only
 * login_item_enabled also checks the program on disk. refresh_login_item chains these steps at
 * start-up and reports failures only to the log.
 */
#include "settings/login_item.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "platform/known_folders.h"
#include "settings/desktop_entry.h"
#include "settings/text_file.h"

namespace tr::settings {

namespace {

constexpr std::string_view kTarget = "tessarune_lib::login_item";

// The file's entry, or none when there is no file.
Result<std::optional<AutostartEntry>> read_entry(const LoginItem& item) {
  auto text = read_text_file(item.file);
  if (!text) return fail(login_item_error(text.error()));
  if (!*text) return std::optional<AutostartEntry>();
  return std::optional<AutostartEntry>(parse_autostart_entry(**text));
}

bool counts_as_enabled(const AutostartEntry& entry) {
  return entry.has_group && !entry.hidden && !entry.disabled;
}

// Needs an absolute path, so the answer never depends on the working directory. The regular-file
// test matters because access() also grants X_OK on directories that may be searched.
bool is_executable_file(const std::string& path) {
  struct stat info{};
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &info) == 0 &&
         S_ISREG(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

}  // namespace

std::string login_item_error(const std::string& detail) {
  return "Couldn't change launch at login: " + detail;
}

Result<std::filesystem::path> autostart_folder() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  // An empty variable holds just its terminator here, so it falls back to the home folder like an
  // unset or relative one.
  if (config && *config == '/') return std::filesystem::path(config) / "autostart";
  auto home = platform::home_folder();
  // Passed on bare: login_item_for adds the "Couldn't change launch at login" sentence, which
  // would otherwise appear twice.
  if (!home) return fail(home.error());
  return *home / ".config" / "autostart";
}

Result<LoginItem> login_item_for(const std::optional<std::filesystem::path>& program) {
  LoginItem item;
  if (program) {
    item.program = *program;
  } else {
    std::error_code error;
    item.program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
      return fail(login_item_error(format("{} (the program's own path)", error.message())));
  }
  auto folder = autostart_folder();
  if (!folder) return fail(login_item_error(folder.error()));
  item.file = *folder / kLoginItemFileName;
  return item;
}

Result<bool> login_item_enabled(const LoginItem& item) {
  auto entry = read_entry(item);
  if (!entry) return fail(std::move(entry.error()));
  if (!*entry || !counts_as_enabled(**entry)) return false;
  return (*entry)->program && is_executable_file(*(*entry)->program);
}

Result<bool> login_item_present(const LoginItem& item) {
  auto entry = read_entry(item);
  if (!entry) return fail(std::move(entry.error()));
  return *entry && counts_as_enabled(**entry);
}

Status write_login_item(const LoginItem& item) {
  const std::string text = autostart_entry_text(item.name, path_text_lossy(item.program.native()));
  if (auto written = replace_text_file(item.file, text); !written)
    return fail(login_item_error(written.error()));
  return {};
}

Status remove_login_item(const LoginItem& item) {
  // ENOTDIR means that a parent in the path is not a folder, so the entry cannot exist either and
  // the removal counts as done.
  if (::unlink(item.file.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR) return {};
  return fail(login_item_error(format("{} ({})", errno_text(errno), item.file.string())));
}

void refresh_login_item(const std::optional<std::filesystem::path>& program) {
  const auto warn = [](const std::string& text) {
    log::warn(kTarget, "could not refresh the launch at login entry: {}", text);
  };
  auto item = login_item_for(program);
  if (!item) return warn(item.error());
  auto present = login_item_present(*item);
  if (!present) return warn(present.error());
  // Tests presence rather than login_item_enabled: after the executable has moved, the old entry
  // names a missing file and would read as off, just when it needs rewriting. An absent, hidden or
  // disabled entry is left alone, so a refresh never turns the launch on.
  if (!*present) return;
  if (auto written = write_login_item(*item); !written) warn(written.error());
}

}  // namespace tr::settings
