/*
 * Reads settings for callers that need an answer even when no record is available. The functions
 * hand read_or a small reader and a fallback, which stands in both for a missing Prefs and for a
 * failed read. The size limit is also converted from kilobytes to bytes.
 */
#include "settings/settings_access.h"

#include "settings/prefs.h"
#include "settings/settings_normalize.h"

namespace tr::settings {

namespace {

// One field of the current record, or `fallback` when it cannot be read.
template <class Reader, class T>
T read_or(shell::App& app, Reader&& reader, T fallback) {
  auto prefs = app.state<Prefs>();
  if (!prefs) return fallback;
  auto value = prefs->read(std::forward<Reader>(reader));
  return value ? std::move(*value) : std::move(fallback);
}

}  // namespace

Settings current_settings_or_defaults(shell::App& app) {
  return read_or(app, [](const Settings& s) { return clone_settings(s); }, default_settings());
}

SaveFormat current_save_format(shell::App& app) {
  return read_or(app, [](const Settings& s) { return s.save_format; }, SaveFormat::Png);
}

Compression current_compression(shell::App& app) {
  return read_or(app, [](const Settings& s) { return s.compression; }, Compression::Medium);
}

std::optional<std::uint64_t> current_max_file_bytes(shell::App& app,
                                                    std::optional<std::uint32_t> explicit_kb) {
  std::optional<std::uint32_t> kilobytes = explicit_kb;
  // An explicit 0 counts as given, so it lifts the limit even when the record holds one.
  if (!kilobytes)
    kilobytes = read_or(app, [](const Settings& s) { return s.max_file_size; },
                        std::optional<std::uint32_t>());
  if (!kilobytes) return std::nullopt;
  auto limit = clamp_max_file_size(*kilobytes);
  if (!limit) return std::nullopt;
  // For example, 5 kilobytes is first raised to 10 and so gives 10000 bytes.
  return std::uint64_t{*limit} * 1000;
}

}  // namespace tr::settings
