// Reading a settings record, its nested records and its enumerations out of JSON. The readers
// judge form only (types, key names, value names, number ranges) and stop at the first fault;
// normalize_settings judges values afterwards. Pure functions; any thread; the failure is one
// message text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "settings/settings.h"
#include "shell/json_args.h"

namespace tr::settings {

// The text of settings.json: exactly one JSON value with only whitespace around it, an object
// read by key (a repeated key fails) or an array in field order; missing keys take the
// defaults, a missing `shortcutsVersion` 0. Failures end " at line {L} column {C}".
Result<Settings> parse_settings_text(std::string_view text);

// The same rules for a value already parsed: the value form, the patched record of
// update_settings. Objects are read in ascending key order; no position is given.
Result<Settings> settings_from_value(const nlohmann::json& value);

// The same rules for a command argument, which also fails on a key the request body gave twice
// in one of the record's objects.
Result<Settings> parse_settings_arg(const shell::ArgValue& value);

// Reads one member of a settings object into `settings`, which changes only when the value
// reads; a key that is no settings key is accepted and changes nothing.
Status read_settings_member(Settings& settings, std::string_view key,
                            const nlohmann::json& value);

// Any JSON text as a plain value (nesting limited as for parse_settings_text; a repeated key
// keeps its last value); the failure is the syntax message with its position.
Result<nlohmann::json> parse_json_text(std::string_view text);

// Enumeration readers: a value text, or an object with that text as its only key and null as
// its value.
Result<SaveFormat> save_format_from_value(const nlohmann::json& value);
Result<Compression> compression_from_value(const nlohmann::json& value);
template <class E>
Result<E> enum_from_value(const nlohmann::json& value);
extern template Result<Theme> enum_from_value(const nlohmann::json&);
extern template Result<ToolbarLook> enum_from_value(const nlohmann::json&);
extern template Result<WindowLook> enum_from_value(const nlohmann::json&);
extern template Result<SaveFormat> enum_from_value(const nlohmann::json&);
extern template Result<Compression> enum_from_value(const nlohmann::json&);
extern template Result<LayoutPreset> enum_from_value(const nlohmann::json&);
extern template Result<AgentsKeep> enum_from_value(const nlohmann::json&);
extern template Result<AiKind> enum_from_value(const nlohmann::json&);
extern template Result<LocalServer> enum_from_value(const nlohmann::json&);

// "unknown variant `{found}`, expected ..." listing the names: "`a`", "`a` or `b`", or
// "one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view found, std::span<const std::string_view> names);

}  // namespace tr::settings
