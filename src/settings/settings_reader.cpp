/*
 * Turns JSON, as text or as a parsed value, into Settings, its nested records and its
 * enumerations. TextSource and ValueSource feed the same templates, so both forms obey one set of
 * field rules. read_record matches members against a name table and hands the lambda an index; the
 * lambda picks the member and its reader, and nested records work the same way one level down. A
 * failure travels back up as a failed Result and the half-filled record is dropped. After reading
 * from text, finish must be called, since that step looks at what follows the value.
 */
#include "settings/settings_reader.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "settings/field_readers.h"
#include "settings/json_source.h"

namespace tr::settings {

namespace {

using namespace detail;
using Json = nlohmann::json;

// A name's position in its table is the index the lambda below receives, and its place when the
// record is written as an array. Reordering a table means changing the branches too: in
// kLayoutFields "items" is 1, which is the second return of read_layout.
constexpr std::array<std::string_view, 3> kShortcutsFields = {"region", "window", "full"};
constexpr std::array<std::string_view, 2> kLayoutFields = {"preset", "items"};
constexpr std::array<std::string_view, 3> kAgentsFields = {"enabled", "keep", "count"};
constexpr std::array<std::string_view, 6> kAiFields = {"kind",    "localServer", "model",
                                                       "baseUrl", "command",     "commandKeyEnv"};
// The id must stay first, because read_send_entry tests bit 0 of the seen mask for it. The error
// text there also names the count 5, so a new field changes that message as well.
constexpr std::array<std::string_view, 5> kSendEntryFields = {"id", "hidden", "removed", "name",
                                                              "path"};

template <class Src>
Result<Shortcuts> read_shortcuts(Src& source) {
  Shortcuts out;  // a missing member keeps its default shortcut
  auto read = read_record(source, "struct Shortcuts", kShortcutsFields,
                          [&](std::size_t i, auto& value) {
                            auto& field = i == 0 ? out.region : i == 1 ? out.window : out.full;
                            return assign(field, read_optional_text(value));
                          });
  if (!read) return fail(std::move(read.error()));
  return out;
}

template <class Src>
Result<Layout> read_layout(Src& source) {
  Layout out;
  auto read = read_record(source, "struct Layout", kLayoutFields, [&](std::size_t i, auto& value) {
    if (i == 0) return assign(out.preset, read_enum<LayoutPreset>(value));
    return assign(out.items, read_texts(value));
  });
  if (!read) return fail(std::move(read.error()));
  return out;
}

template <class Src>
Result<AgentsConfig> read_agents(Src& source) {
  AgentsConfig out;
  auto read =
      read_record(source, "struct AgentsConfig", kAgentsFields, [&](std::size_t i, auto& value) {
        if (i == 0) return assign(out.enabled, read_flag(value));
        if (i == 1) return assign(out.keep, read_enum<AgentsKeep>(value));
        return assign(out.count, read_u32(value));
      });
  if (!read) return fail(std::move(read.error()));
  return out;
}

template <class Src>
Result<AiConfig> read_ai(Src& source) {
  AiConfig out;
  auto read = read_record(source, "struct AiConfig", kAiFields, [&](std::size_t i, auto& value) {
    switch (i) {
      case 0: return assign(out.kind, read_enum<AiKind>(value));
      case 1: return assign(out.local_server, read_enum<LocalServer>(value));
      case 2: return assign(out.model, read_text(value));
      case 3: return assign(out.base_url, read_text(value));
      case 4: return assign(out.command, read_text(value));
      // Index 5 lands here. A seventh name added to kAiFields would too, and would overwrite
      // command_key_env unless it gets a case of its own.
      default: return assign(out.command_key_env, read_text(value));
    }
  });
  if (!read) return fail(std::move(read.error()));
  return out;
}

template <class Src>
Result<SendEntry> read_send_entry(Src& source) {
  SendEntry out;
  auto read =
      read_record(source, "struct SendEntry", kSendEntryFields, [&](std::size_t i, auto& value) {
        switch (i) {
          case 0: return assign(out.id, read_text(value));
          case 1: return assign(out.hidden, read_flag(value));
          case 2: return assign(out.removed, read_flag(value));
          case 3: return assign(out.name, read_optional_text(value));
          default:
            return assign(out.path, read_optional<std::filesystem::path>(
                                        value, [](auto& s) { return read_path(s); }));
        }
      });
  if (!read) return fail(std::move(read.error()));
  // The id is the one member an entry cannot do without. The array form lacks it by being too
  // short, so [] reports a length; an object such as {"hidden": true} reports the missing key
  // instead.
  if (!(read->seen & 1u)) {
    if (read->array_form)
      return fail(source.error(shell::invalid_length(read->length, "struct SendEntry with 5 elements")));
    return fail(source.error(shell::missing_field("id")));
  }
  return out;
}

template <class Src>
Status read_settings_field(Settings& s, std::size_t index, Src& value) {
  // The index is a position in kSettingsKeys, whether it comes from read_record or from
  // field_index, so cases and keys must keep the same order. The default takes 26 and anything
  // above: a key appended to the table needs its own case, or its value would be read as the
  // shortcuts version.
  switch (index) {
    case 0: return assign(s.auto_copy, read_flag(value));
    case 1: return assign(s.theme, read_enum<Theme>(value));
    // A nested record is built fresh and replaces the old one whole. If read_settings_member gets
    // shortcuts holding only "region", window and full go to the defaults of Shortcuts, not to
    // what s held before.
    case 2: return assign(s.shortcuts, read_shortcuts(value));
    case 3:
      return assign(s.save_dir, read_optional<std::filesystem::path>(
                                    value, [](auto& v) { return read_path(v); }));
    case 4: return assign(s.onboarded, read_flag(value));
    case 5: return assign(s.toolbar_look, read_enum<ToolbarLook>(value));
    case 6: return assign(s.window_look, read_enum<WindowLook>(value));
    case 7: return assign(s.save_at_1x, read_flag(value));
    case 8: return assign(s.include_cursor, read_flag(value));
    case 9: return assign(s.send_paste, read_flag(value));
    case 10: return assign(s.share_link_expiry, read_text(value));
    case 11: return assign(s.sound, read_flag(value));
    case 12:
      // One entry that does not read, for example one without an id, fails the whole list and with
      // it the settings record.
      return assign(s.send_apps,
                    read_list<SendEntry>(value, [](auto& v) { return read_send_entry(v); }));
    case 13: return assign(s.auto_update, read_flag(value));
    case 14: return assign(s.ai, read_ai(value));
    case 15: return assign(s.agents, read_agents(value));
    case 16: return assign(s.smart_names, read_flag(value));
    case 17: return assign(s.save_format, read_enum<SaveFormat>(value));
    case 18: return assign(s.compression, read_enum<Compression>(value));
    case 19:
      return assign(s.max_file_size,
                    read_optional<std::uint32_t>(value, [](auto& v) { return read_u32(v); }));
    case 20: return assign(s.toolbar, read_layout(value));
    case 21: return assign(s.modebar, read_layout(value));
    case 22: return assign(s.colors, read_texts(value));
    case 23: return assign(s.custom_color, read_optional_text(value));
    case 24: return assign(s.keep_history, read_flag(value));
    case 25: return assign(s.language, read_text(value));
    default: return assign(s.shortcuts_version, read_u32(value));
  }
}

template <class Src>
Result<Settings> read_settings(Src& source) {
  Settings out = default_settings();
  // The 0 sends such a record through the version 0 branch of migrate_shortcuts; a stored version
  // overwrites it.
  out.shortcuts_version = 0;  // a record without the key predates it
  auto read = read_record(source, "struct Settings", kSettingsKeys, [&](std::size_t i, auto& value) {
    return read_settings_field(out, i, value);
  });
  if (!read) return fail(std::move(read.error()));
  return out;
}

}  // namespace

std::string unknown_variant(std::string_view found, std::span<const std::string_view> names) {
  std::string out = "unknown variant `" + std::string(found) + "`, expected ";
  // Two names are joined with "or" and returned here. A single name skips both branches and is
  // added by the loop without "one of"; an empty list ends the text right after "expected".
  if (names.size() == 2) return out + "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  if (names.size() > 2) out += "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += "`" + std::string(names[i]) + "`";
  }
  return out;
}

Result<Settings> parse_settings_text(std::string_view text) {
  TextSource source(text);
  auto settings = read_settings(source);
  if (!settings) return fail(std::move(settings.error()));
  if (auto rest = source.finish(); !rest) return fail(std::move(rest.error()));
  return settings;
}

Result<Settings> settings_from_value(const Json& value) {
  ValueSource source{shell::ArgValue(value)};
  return read_settings(source);
}

Result<Settings> parse_settings_arg(const shell::ArgValue& value) {
  // The argument goes to the source as it came, not as plain Json, whose objects cannot hold a key
  // twice and so could not show a repeat.
  ValueSource source(value);
  return read_settings(source);
}

Status read_settings_member(Settings& settings, std::string_view key, const Json& value) {
  const auto index = field_index(kSettingsKeys, key);
  // An unknown key answers success, so the caller cannot tell it from a key that was stored.
  if (!index) return {};
  ValueSource source{shell::ArgValue(value)};
  return read_settings_field(settings, *index, source);
}

Result<Json> parse_json_text(std::string_view text) {
  TextSource source(text);
  auto value = source.take_value();
  if (!value) return fail(std::move(value.error()));
  if (auto rest = source.finish(); !rest) return fail(std::move(rest.error()));
  return value;
}

template <class E>
Result<E> enum_from_value(const Json& value) {
  ValueSource source{shell::ArgValue(value)};
  return read_enum<E>(source);
}

// The template body is seen only in this source file, and the header declares these as extern. An
// enumeration added for outside callers needs a line in both places, or the link fails.
template Result<Theme> enum_from_value(const Json&);
template Result<ToolbarLook> enum_from_value(const Json&);
template Result<WindowLook> enum_from_value(const Json&);
template Result<SaveFormat> enum_from_value(const Json&);
template Result<Compression> enum_from_value(const Json&);
template Result<LayoutPreset> enum_from_value(const Json&);
template Result<AgentsKeep> enum_from_value(const Json&);
template Result<AiKind> enum_from_value(const Json&);
template Result<LocalServer> enum_from_value(const Json&);

Result<SaveFormat> save_format_from_value(const Json& value) {
  return enum_from_value<SaveFormat>(value);
}

Result<Compression> compression_from_value(const Json& value) {
  return enum_from_value<Compression>(value);
}

}  // namespace tr::settings
