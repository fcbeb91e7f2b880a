// The XDG autostart entry of the program: writing its text and reading back what decides
// whether it starts the program at login. Pure functions; any thread; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tr::settings {

// A program path as the text of a desktop entry: bytes that are not UTF-8 become U+FFFD.
std::string path_text_lossy(std::string_view bytes);

// One Exec argument quoted by the Desktop Entry rules: between double quotes, with `"`, `` ` ``,
// `$` and `\` led by a backslash and `%` doubled; then the string-value escapes on top (a
// backslash written twice, line breaks, tabs and carriage returns as \n, \t, \r).
std::string quote_exec_argument(std::string_view argument);

// The whole file: the [Desktop Entry] group of an application named `name` whose Exec line runs
// `program` (a UTF-8 path) with no arguments, enabled for the desktop's session manager.
std::string autostart_entry_text(std::string_view name, std::string_view program);

// What the file says about starting at login.
struct AutostartEntry {
  bool has_group = false;     // a [Desktop Entry] group is there
  bool hidden = false;        // Hidden=true: the entry counts as deleted
  bool disabled = false;      // X-GNOME-Autostart-enabled=false
  std::optional<std::string> program;  // the first Exec argument, unquoted; none when unreadable
};

// Reads the [Desktop Entry] group of a desktop file. Keys of other groups, comments, localised
// keys and malformed lines are passed over.
AutostartEntry parse_autostart_entry(std::string_view text);

// The first argument of an Exec value, undoing quote_exec_argument (and accepting an unquoted
// first word); none when the value is empty or a quote is left open.
std::optional<std::string> exec_program(std::string_view exec_value);

}  // namespace tr::settings
