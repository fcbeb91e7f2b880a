// Desktop entries (.desktop files) as the XDG Desktop Entry format defines them: the keys of the
// [Desktop Entry] group that starting an application needs, and its Exec line turned into an
// argument vector. Pure functions over text (the reader also reads the file); any thread;
// failures are sentences naming what is wrong.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tr::platform {

struct DesktopEntry {
  std::string type;                     // Type=, e.g. "Application"
  std::string name;                     // Name= (unlocalised)
  std::optional<std::string> exec;      // Exec=, still quoted and with its field codes
  std::optional<std::string> try_exec;  // TryExec=
  std::optional<std::string> icon;      // Icon=
  std::optional<std::string> work_dir;  // Path=
  bool terminal = false;                // Terminal=
  bool hidden = false;                  // Hidden= (the entry counts as deleted)
  bool no_display = false;              // NoDisplay=
};

// Reads the [Desktop Entry] group of a desktop entry's text. Fails on a line that is neither a
// comment, a group header nor a key=value pair, on a key before the first group, when the group
// is missing, and on a value escape other than \s \n \t \r \\.
Result<DesktopEntry> parse_desktop_entry(std::string_view text);
Result<DesktopEntry> read_desktop_entry(const std::filesystem::path& file);

// An entry that can start a program: Type=Application with an Exec line, not Hidden.
bool is_launchable(const DesktopEntry& entry);

// The program and arguments of the Exec line, started with no files: %f %u (and the
// deprecated %d %D %n %N %v %m) expand to nothing, an argument that is only %F or %U is left out,
// %i gives "--icon" and the Icon value when there is one, %c the name, %k the entry's own file,
// %% a percent sign. Arguments are split at unquoted blanks; inside double quotes a backslash
// escapes ", `, $ and \. Fails on an unknown field code, a list code inside a longer argument,
// an unterminated quote, a reserved character outside quotes, or an empty command.
Result<std::vector<std::string>> exec_arguments(const DesktopEntry& entry,
                                                const std::filesystem::path& entry_file);

// TryExec names a program that exists: an absolute path that is an executable file, or a name
// found as one in a folder of PATH. True when the entry has no TryExec.
bool try_exec_found(const DesktopEntry& entry);

// The file of an executable program: `name` itself when it holds a slash, else the first
// folder of PATH that has it as an executable regular file.
std::optional<std::filesystem::path> find_program(std::string_view name);

}  // namespace tr::platform
