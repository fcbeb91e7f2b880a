// settings.json on disk: reading it whatever state it is in, and replacing it atomically and
// durably. Any thread; loading never fails, saving fails with a SettingsError.
#pragma once

#include <filesystem>
#include <string>

#include <tl/expected.hpp>

#include "settings/settings.h"

namespace tr::settings {

// The failure of a settings change: Save ("Couldn't save settings: {0}") or Change ("That
// setting couldn't be changed ({0}). Close Settings and open it again.").
struct SettingsError {
  enum class Kind { Save, Change };
  Kind kind = Kind::Save;
  std::string text;  // the {0} of the message
};

// The message a command answers for the error.
std::string settings_error_message(const SettingsError& error);
inline std::string save_error_message(const std::string& text) {
  return settings_error_message({SettingsError::Kind::Save, text});
}
inline std::string change_error_message(const std::string& text) {
  return settings_error_message({SettingsError::Kind::Change, text});
}

// The file's place in the data folder.
inline constexpr const char* kSettingsFileName = "settings.json";

// A valid record whatever the file holds: no file gives the defaults; a file that is not text
// or not a JSON object is moved aside to settings.json.bad (defaults); a file that does not
// read strictly is repaired key by key (each member that reads is kept) and copied to
// settings.json.bad. Records read from the file are migrated and normalised. settings.json
// itself is never written.
Settings load_settings(const std::filesystem::path& path);

// Writes the file form to settings.json.<n>.tmp beside `path` (n counts the saves of the
// process), flushes it to disk, renames it over `path` and flushes the folder, so the file is
// always the whole old or the whole new record. On failure no temporary file remains and the
// old file is untouched.
tl::expected<void, SettingsError> save_settings_file(const std::filesystem::path& path,
                                                     const Settings& settings);

}  // namespace tr::settings
