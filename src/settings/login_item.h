// Launch at login: the program's XDG autostart entry ($XDG_CONFIG_HOME/autostart), built for the
// running executable, written atomically, removed, read back, and refreshed at start-up. The
// file is the only state: every read goes to it again. Any thread; each operation opens and
// closes its own files and takes no lock. Failures carry "Couldn't change launch at login: {0}".
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace tr::settings {

// The file name of the entry inside the autostart folder.
inline constexpr const char* kLoginItemFileName = "com.dravel.tessarune.desktop";

// The entry as the program builds it: its name, the executable it starts (no arguments) and
// where the file lives.
struct LoginItem {
  std::string name = "Tessarune";
  std::filesystem::path program;
  std::filesystem::path file;
};

// "Couldn't change launch at login: {0}", also for failed reads.
std::string login_item_error(const std::string& detail);

// The autostart folder: $XDG_CONFIG_HOME/autostart when that is an absolute path, else
// ~/.config/autostart.
Result<std::filesystem::path> autostart_folder();

// The entry for `program`, or for the running executable when none is given.
Result<LoginItem> login_item_for(const std::optional<std::filesystem::path>& program = std::nullopt);

// Whether the entry starts a program at login: the file is there, it is a desktop entry that is
// neither hidden nor disabled, and its Exec names an executable file that exists. A missing file
// reads as off; a file that cannot be read fails.
Result<bool> login_item_enabled(const LoginItem& item);

// Whether the file is there and enabled, whatever program it names (the refresh's test).
Result<bool> login_item_present(const LoginItem& item);

// Writes the entry: the folder is created when missing, the text goes to a temporary file that
// is flushed and renamed over the entry.
Status write_login_item(const LoginItem& item);

// Removes the entry; a missing file counts as removed.
Status remove_login_item(const LoginItem& item);

// The start-up refresh: when the entry for `program` (none: the running executable) is present
// and enabled, writes it again so that it names that program. Failures are logged as warnings
// ("could not refresh the launch at login entry: {0}", target tessarune_lib::login_item).
void refresh_login_item(const std::optional<std::filesystem::path>& program = std::nullopt);

}  // namespace tr::settings
