// Bringing a settings record into its valid range, keeping the fields that only their own
// commands change, and the small helpers these rules use. Pure functions on values the caller
// owns; any thread; nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace tr::settings {

// Layout items filtered to known ids without repeats, five valid colours (padded with the
// defaults), the custom colour checked, the link lifetime reset to "1d" unless known,
// `maxFileSize` 0 -> none else 10..10000, `agents.count` 2..100, `language` reset to "auto"
// unless one of the 16 codes.
Settings normalize_settings(Settings settings);

// The incoming record, except `saveDir`, `customColor`, `sendApps`, `ai`, `sendPaste` and
// `shortcutsVersion`, which keep the current values, and `onboarded`, which stays true once
// the current record has it.
Settings merge_incoming_settings(const Settings& current, Settings incoming);

// Deep copies (every text, list and nested record).
Settings clone_settings(const Settings& settings);
std::vector<SendEntry> clone_send_entries(const std::vector<SendEntry>& entries);

// Trimmed and lower-cased; kept when it is "#" and six hex digits or a default colour name.
std::optional<std::string> normalize_color(std::string_view text);

// "1d", "30d", "1y" or "life" exactly; anything else gives nothing.
std::optional<LinkExpiry> parse_link_expiry(std::string_view text);

// Whether a language setting is one of the 16 UI language codes.
bool is_language_code(std::string_view code);

// `maxFileSize` 0 is no limit; any other value is held to 10..10000 kilobytes.
std::optional<std::uint32_t> clamp_max_file_size(std::uint32_t kilobytes);

}  // namespace tr::settings
