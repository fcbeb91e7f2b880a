// The user's settings record: 27 fields with their nested records, enumerations and defaults.
// Plain values; any thread. Copies are deep; nothing here fails.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tr::settings {

enum class Theme { System, Light, Dark };
enum class ToolbarLook { LightFrosted, DarkFrosted, Dark };
enum class WindowLook { Mica, Acrylic, Solid };
enum class SaveFormat { Png, Jpeg, Webp, Pdf };
enum class Compression { Low, Medium, High };
enum class LayoutPreset { Minimal, Power, Custom };
enum class AgentsKeep { Latest, Last, All };
enum class AiKind { Off, Local, Claude, OpenAi, Command };
enum class LocalServer { Ollama, LmStudio };

// The lifetime of new share links; the record keeps it as text ("1d", "30d", "1y", "life").
enum class LinkExpiry { OneDay, ThirtyDays, OneYear, Life };

// The value texts of each enumeration, in declaration order (index = the enumerator's value).
// `EnumInfo<E>::name` is what the readers' messages call the enumeration.
template <class E>
struct EnumInfo;

#define TR_SETTINGS_ENUM_INFO(E, ...)                                          \
  template <>                                                                  \
  struct EnumInfo<E> {                                                         \
    static constexpr auto names = std::to_array<std::string_view>(__VA_ARGS__); \
  }
TR_SETTINGS_ENUM_INFO(Theme, {"system", "light", "dark"});
TR_SETTINGS_ENUM_INFO(ToolbarLook, {"light-frosted", "dark-frosted", "dark"});
TR_SETTINGS_ENUM_INFO(WindowLook, {"mica", "acrylic", "solid"});
TR_SETTINGS_ENUM_INFO(SaveFormat, {"png", "jpeg", "webp", "pdf"});
TR_SETTINGS_ENUM_INFO(Compression, {"low", "medium", "high"});
TR_SETTINGS_ENUM_INFO(LayoutPreset, {"minimal", "power", "custom"});
TR_SETTINGS_ENUM_INFO(AgentsKeep, {"latest", "last", "all"});
TR_SETTINGS_ENUM_INFO(AiKind, {"off", "local", "claude", "open-ai", "command"});
TR_SETTINGS_ENUM_INFO(LocalServer, {"ollama", "lm-studio"});
#undef TR_SETTINGS_ENUM_INFO

// The text of an enumeration value: name_of(Theme::Dark) == "dark".
template <class E>
constexpr std::string_view name_of(E value) {
  return EnumInfo<E>::names[static_cast<std::size_t>(value)];
}

// The global shortcuts of the three capture modes; absent = that capture has no shortcut.
// A new value holds the default shortcuts.
struct Shortcuts {
  std::optional<std::string> region = "PrintScreen";
  std::optional<std::string> window = "Alt+PrintScreen";
  std::optional<std::string> full = "Shift+PrintScreen";
  bool operator==(const Shortcuts&) const = default;
};

// A bar of the capture overlay: its preset and its items (tool ids or mode ids).
struct Layout {
  LayoutPreset preset = LayoutPreset::Power;
  std::vector<std::string> items;
  bool operator==(const Layout&) const = default;
};

struct AgentsConfig {
  bool enabled = false;
  AgentsKeep keep = AgentsKeep::Last;
  std::uint32_t count = 10;
  bool operator==(const AgentsConfig&) const = default;
};

struct AiConfig {
  AiKind kind = AiKind::Off;
  LocalServer local_server = LocalServer::Ollama;
  std::string model;
  std::string base_url;
  std::string command;
  std::string command_key_env;
  bool operator==(const AiConfig&) const = default;
};

// One entry of the Send-to list.
struct SendEntry {
  std::string id;
  bool hidden = false;
  bool removed = false;
  std::optional<std::string> name{};
  std::optional<std::filesystem::path> path{};
  bool operator==(const SendEntry&) const = default;
};

// The record, fields in declaration order (also the key order of every JSON form). A new value
// is the record of the defaults (default_settings()).
struct Settings {
  bool auto_copy = true;
  Theme theme = Theme::System;
  Shortcuts shortcuts;
  std::optional<std::filesystem::path> save_dir;
  bool onboarded = false;
  ToolbarLook toolbar_look = ToolbarLook::LightFrosted;
  WindowLook window_look = WindowLook::Mica;
  bool save_at_1x = false;
  bool include_cursor = false;
  bool send_paste = false;
  std::string share_link_expiry = "1d";
  bool sound = true;
  std::vector<SendEntry> send_apps;
  bool auto_update = true;
  AiConfig ai;
  AgentsConfig agents;
  bool smart_names = false;
  SaveFormat save_format = SaveFormat::Png;
  Compression compression = Compression::Medium;
  std::optional<std::uint32_t> max_file_size;  // kilobytes of 1000 bytes
  Layout toolbar;
  Layout modebar;
  std::vector<std::string> colors = {"coral", "amber", "sky", "mint", "lavender"};
  std::optional<std::string> custom_color;
  bool keep_history = true;
  std::string language = "auto";
  std::uint32_t shortcuts_version = 2;
  bool operator==(const Settings&) const = default;
};

// The 27 JSON keys in declaration order.
inline constexpr std::array<std::string_view, 27> kSettingsKeys = {
    "autoCopy",     "theme",        "shortcuts",      "saveDir",         "onboarded",
    "toolbarLook",  "windowLook",   "saveAt1x",       "includeCursor",   "sendPaste",
    "shareLinkExpiry", "sound",     "sendApps",       "autoUpdate",      "ai",
    "agents",       "smartNames",   "saveFormat",     "compression",     "maxFileSize",
    "toolbar",      "modebar",      "colors",         "customColor",     "keepHistory",
    "language",     "shortcutsVersion"};

// "PrintScreen", "Alt+PrintScreen", "Shift+PrintScreen".
Shortcuts default_shortcut_keys();
// "coral", "amber", "sky", "mint", "lavender".
std::vector<std::string> default_colors();
// The record of the defaults, `shortcutsVersion` 2.
Settings default_settings();

}  // namespace tr::settings
