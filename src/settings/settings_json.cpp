/*
 * Writes a settings record, or a piece of it, as JSON. Each put_ template describes one part of
 * the record as a series of calls on a sink: TextSink collects text and ValueSink builds a JSON
 * tree, so one description serves the page, file and value forms and their keys cannot drift
 * apart. The public functions pick a sink, run one put_ template over it and return what finish()
 * gives. Every key call must be followed by exactly one value, and every begin by its end.
 */
#include "settings/settings_json.h"

#include "settings/json_writer.h"

namespace tr::settings {

namespace {

using detail::TextSink;
using detail::ValueSink;

// The overload of name_of is chosen by the enum's type, so this one helper serves themes, looks,
// formats and the other enums.
template <class Sink, class E>
void put_enum(Sink& out, E value) {
  out.string(name_of(value));
}

// An absent value is written as null and not left out, so the key is present in the output whether
// or not the value is set.
template <class Sink>
void put_optional(Sink& out, const std::optional<std::string>& value) {
  if (value)
    out.string(*value);
  else
    out.null();
}

template <class Sink>
void put_texts(Sink& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const auto& text : texts) out.string(text);
  out.end_array();
}

// Used for the record's own shortcuts and, through write_shortcuts_json, for the default ones, so
// both have the same shape. A shortcut that is not set appears as null.
template <class Sink>
void put_shortcuts(Sink& out, const Shortcuts& s) {
  out.begin_object();
  out.key("region"); put_optional(out, s.region);
  out.key("window"); put_optional(out, s.window);
  out.key("full"); put_optional(out, s.full);
  out.end_object();
}

template <class Sink>
void put_layout(Sink& out, const Layout& layout) {
  out.begin_object();
  out.key("preset"); put_enum(out, layout.preset);
  out.key("items"); put_texts(out, layout.items);
  out.end_object();
}

template <class Sink>
void put_ai(Sink& out, const AiConfig& ai) {
  out.begin_object();
  out.key("kind"); put_enum(out, ai.kind);
  out.key("localServer"); put_enum(out, ai.local_server);
  out.key("model"); out.string(ai.model);
  out.key("baseUrl"); out.string(ai.base_url);
  out.key("command"); out.string(ai.command);
  out.key("commandKeyEnv"); out.string(ai.command_key_env);
  out.end_object();
}

// Unlike the optional fields of the record itself, removed, name and path are left out when unset,
// not written as null. An entry with only an id, not hidden, becomes {"id":"...","hidden":false}.
template <class Sink>
void put_send_entry(Sink& out, const SendEntry& entry) {
  out.begin_object();
  out.key("id"); out.string(entry.id);
  out.key("hidden"); out.boolean(entry.hidden);
  if (entry.removed) {
    out.key("removed");
    out.boolean(true);
  }
  if (entry.name) {
    out.key("name");
    out.string(*entry.name);
  }
  if (entry.path) {
    out.key("path");
    // Goes through path() and not string(), since a path may hold bytes that are not UTF-8: the
    // text forms fail on those, the value form keeps them.
    out.path(*entry.path);
  }
  out.end_object();
}

// The order of these calls is the key order of both text forms, so moving a line changes the page
// text and the file. A new field of Settings has to be added here to appear in any of the three
// forms.
template <class Sink>
void put_settings(Sink& out, const Settings& s) {
  out.begin_object();
  out.key("autoCopy"); out.boolean(s.auto_copy);
  out.key("theme"); put_enum(out, s.theme);
  out.key("shortcuts"); put_shortcuts(out, s.shortcuts);
  out.key("saveDir");
  if (s.save_dir)
    out.path(*s.save_dir);
  else
    out.null();
  out.key("onboarded"); out.boolean(s.onboarded);
  out.key("toolbarLook"); put_enum(out, s.toolbar_look);
  out.key("windowLook"); put_enum(out, s.window_look);
  out.key("saveAt1x"); out.boolean(s.save_at_1x);
  out.key("includeCursor"); out.boolean(s.include_cursor);
  out.key("sendPaste"); out.boolean(s.send_paste);
  out.key("shareLinkExpiry"); out.string(s.share_link_expiry);
  out.key("sound"); out.boolean(s.sound);
  out.key("sendApps"); out.begin_array();
  for (const auto& entry : s.send_apps) put_send_entry(out, entry);
  out.end_array();
  out.key("autoUpdate"); out.boolean(s.auto_update);
  out.key("ai"); put_ai(out, s.ai);
  out.key("agents"); out.begin_object();
  out.key("enabled"); out.boolean(s.agents.enabled);
  out.key("keep"); put_enum(out, s.agents.keep);
  out.key("count"); out.number(s.agents.count);
  out.end_object();
  out.key("smartNames"); out.boolean(s.smart_names);
  out.key("saveFormat"); put_enum(out, s.save_format);
  out.key("compression"); put_enum(out, s.compression);
  out.key("maxFileSize");
  // No limit is written as null, not as 0.
  if (s.max_file_size)
    out.number(*s.max_file_size);
  else
    out.null();
  out.key("toolbar"); put_layout(out, s.toolbar);
  out.key("modebar"); put_layout(out, s.modebar);
  out.key("colors"); put_texts(out, s.colors);
  out.key("customColor"); put_optional(out, s.custom_color);
  out.key("keepHistory"); out.boolean(s.keep_history);
  out.key("language"); out.string(s.language);
  out.key("shortcutsVersion"); out.number(s.shortcuts_version);
  out.end_object();
}

}  // namespace

Result<std::string> write_settings_json(const Settings& settings) {
  TextSink out(false);
  put_settings(out, settings);
  // The put_ templates return nothing, so a path that cannot be written as text shows up only
  // here, as the error of finish().
  return out.finish();
}

Result<std::string> write_settings_file_json(const Settings& settings) {
  // The flag selects the indented layout; the calls that follow are the same as for the page form.
  TextSink out(true);
  put_settings(out, settings);
  return out.finish();
}

Json settings_to_value(const Settings& settings) {
  ValueSink out;
  put_settings(out, settings);
  return out.finish();
}

// The text is written only to learn whether it can be, and is then dropped. Without that step a
// path with invalid UTF-8 would enter the tree as raw bytes, because settings_to_value does not
// fail. The price is walking the record twice.
Result<Json> settings_page_value(const Settings& settings) {
  auto text = write_settings_json(settings);
  if (!text) return fail(std::move(text.error()));
  return settings_to_value(settings);
}

std::string_view toolbar_look_name(ToolbarLook look) { return name_of(look); }

// Sets a single key and leaves the object's other members alone; an existing "toolbarLook" is
// replaced. The two writers below work the same way.
void write_toolbar_look_field(Json& object, ToolbarLook look) {
  object["toolbarLook"] = std::string(name_of(look));
}

void write_save_format_field(Json& object, SaveFormat format) {
  object["saveFormat"] = std::string(name_of(format));
}

void write_compression_field(Json& object, Compression compression) {
  object["compression"] = std::string(name_of(compression));
}

// Shares put_layout with the full record, so a layout sent by itself looks just like "toolbar" or
// "modebar" there.
Json write_layout(const Layout& layout) {
  ValueSink out;
  put_layout(out, layout);
  return out.finish();
}

Json write_ai_config(const AiConfig& ai) {
  ValueSink out;
  put_ai(out, ai);
  return out.finish();
}

Json write_shortcuts_json(const Shortcuts& shortcuts) {
  ValueSink out;
  put_shortcuts(out, shortcuts);
  return out.finish();
}

}  // namespace tr::settings
