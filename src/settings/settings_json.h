// Writing the settings record in its three JSON forms: the page form (compact text, keys in
// declaration order), the file form (the same, pretty-printed) and the value form (a JSON tree).
// Pure functions; any thread. The text forms fail only on a path that is not valid UTF-8.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "settings/settings.h"

namespace tr::settings {

using Json = nlohmann::json;

// The failure of a text form whose save folder or Send-to path is not valid UTF-8.
inline constexpr std::string_view kInvalidPathText = "path contains invalid UTF-8 characters";

// The page form: one JSON object without any whitespace; the payload of settings:changed and
// the answer of get_settings and update_settings.
Result<std::string> write_settings_json(const Settings& settings);
inline Result<std::string> write_settings_json_text(const Settings& settings) {
  return write_settings_json(settings);
}

// The file form: two-space indents, "key": value, one member or element per line, no line
// break after the final "}".
Result<std::string> write_settings_file_json(const Settings& settings);

// The value form: the page form's keys and values as a JSON tree (key order carries no
// meaning there). Never fails; a path is kept as its bytes.
Json settings_to_value(const Settings& settings);

// The page form as a JSON tree, for answers: fails as write_settings_json does.
Result<Json> settings_page_value(const Settings& settings);

// Field writers for other records that carry a piece of the settings.
std::string_view toolbar_look_name(ToolbarLook look);
void write_toolbar_look_field(Json& object, ToolbarLook look);      // "toolbarLook"
void write_save_format_field(Json& object, SaveFormat format);      // "saveFormat"
void write_compression_field(Json& object, Compression compression);  // "compression"
Json write_layout(const Layout& layout);        // {"preset", "items"}
Json write_ai_config(const AiConfig& ai);       // {"kind", "localServer", ...}
Json write_shortcuts_json(const Shortcuts& shortcuts);  // {"region", "window", "full"}

// Whether the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past
// U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace tr::settings
