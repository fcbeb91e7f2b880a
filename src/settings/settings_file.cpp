#include "settings/settings_file.h"

#include <cstdint>
#include <mutex>
#include <string_view>
#include <system_error>

#include "base/atomic_file.h"
#include "base/file_helpers.h"
#include "base/log.h"
#include "base/text.h"
#include "settings/settings_json.h"
#include "settings/settings_normalize.h"
#include "settings/settings_reader.h"
#include "settings/shortcut_migration.h"

namespace tr::settings {

namespace {

constexpr std::string_view kTarget = "tessarune_lib::settings";

// The process-wide save state: saves are numbered, and one renames at a time.
std::mutex g_save_mutex;
std::uint64_t g_save_counter = 0;

}  // namespace

std::string settings_error_message(const SettingsError& error) {
  if (error.kind == SettingsError::Kind::Save)
    return format("Couldn't save settings: {}", error.text);
  return format("That setting couldn't be changed ({}). Close Settings and open it again.",
                error.text);
}

Settings load_settings(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);  // nothing read, for any reason, gives the defaults
  if (!bytes) return default_settings();
  if (!is_valid_utf8(*bytes)) {
    log::warn(kTarget, "settings file isn't text");
    move_aside_bad_file(path);
    return default_settings();
  }

  auto strict = parse_settings_text(*bytes);
  if (strict) return normalize_settings(migrate_shortcuts(std::move(*strict)));
  log::warn(kTarget, "settings file has a value that can't be read ({}); keeping the rest",
            strict.error());

  auto value = parse_json_text(*bytes);
  if (!value || !value->is_object()) {
    move_aside_bad_file(path);
    return default_settings();
  }
  // Key by key over the defaults (shortcutsVersion 2 unless the file gives one that reads):
  // each member that reads replaces its default, one that does not is dropped.
  Settings repaired = default_settings();
  for (const auto& member : value->items())
    (void)read_settings_member(repaired, member.key(), member.value());

  std::filesystem::path aside = path;
  aside += ".bad";
  (void)write_file_atomically(aside, *bytes);  // a copy for the user; failing to keep it is harmless
  return normalize_settings(migrate_shortcuts(std::move(repaired)));
}

tl::expected<void, SettingsError> save_settings_file(const std::filesystem::path& path,
                                                     const Settings& settings) {
  const auto save_failure = [](std::string text) {
    return tl::unexpected<SettingsError>(SettingsError{SettingsError::Kind::Save, std::move(text)});
  };
  const std::filesystem::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return save_failure(error.message());
  }
  auto text = write_settings_file_json(settings);
  if (!text) return save_failure(std::move(text.error()));

  std::lock_guard lock(g_save_mutex);
  const std::uint64_t number = ++g_save_counter;
  AtomicWriteOptions options;
  options.temporary = path;
  options.temporary.replace_extension(format(".json.{}.tmp", number));
  options.reuse_temporary = true;
  auto written = write_file_atomically(path, *text, options);
  if (!written) return save_failure(written.error().code.message());
  return {};
}

}  // namespace tr::settings
