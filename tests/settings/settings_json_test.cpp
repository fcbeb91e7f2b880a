/*
 * Pins down how a settings record is written as JSON: compact text for the page, pretty-printed
 * text for the file, and a JSON value. The two texts are compared character by character, so key
 * order, escapes and indentation are part of what is checked. Each form must read back to the
 * record it came from. They differ in one point: a path that isn't UTF-8 fails both texts, while
 * the plain value can still carry it.
 */
#include "settings/settings_json.h"

#include <gtest/gtest.h>

#include "settings/settings_reader.h"

namespace tr::settings {
namespace {

// Kept as text because nlohmann::json sorts object keys, so comparing parsed values would not
// notice a changed order. Unset values are written as null and not left out.
constexpr std::string_view kDefaultPage =
    R"({"autoCopy":true,"theme":"system","shortcuts":{"region":"PrintScreen","window":"Alt+PrintScreen","full":"Shift+PrintScreen"},)"
    R"("saveDir":null,"onboarded":false,"toolbarLook":"light-frosted","windowLook":"mica","saveAt1x":false,"includeCursor":false,)"
    R"("sendPaste":false,"shareLinkExpiry":"1d","sound":true,"sendApps":[],"autoUpdate":true,)"
    R"("ai":{"kind":"off","localServer":"ollama","model":"","baseUrl":"","command":"","commandKeyEnv":""},)"
    R"("agents":{"enabled":false,"keep":"last","count":10},"smartNames":false,"saveFormat":"png","compression":"medium",)"
    R"("maxFileSize":null,"toolbar":{"preset":"power","items":[]},"modebar":{"preset":"power","items":[]},)"
    R"("colors":["coral","amber","sky","mint","lavender"],"customColor":null,"keepHistory":true,"language":"auto","shortcutsVersion":2})";

// A record with every kind of value away from its default.
Settings rich_settings() {
  Settings s;
  s.auto_copy = false;
  s.theme = Theme::Dark;
  // The empty middle one must come out as null and be read back as empty, not as the default
  // shortcut.
  s.shortcuts = {"Control+PrintScreen", std::nullopt, "Shift+PrintScreen"};
  s.save_dir = "/home/ana/Shots";
  s.onboarded = true;
  s.toolbar_look = ToolbarLook::DarkFrosted;
  s.window_look = WindowLook::Solid;
  s.share_link_expiry = "30d";
  // One entry has nothing optional set and the other has everything, so both ways of writing an
  // entry are covered.
  s.send_apps = {{"claude", false, false, std::nullopt, std::nullopt},
                 {"mine", true, true, "My app", "/opt/my app/run"}};
  s.ai = {AiKind::OpenAi, LocalServer::LmStudio, "gpt", "https://x", "cmd", "KEY"};
  s.agents = {true, AgentsKeep::All, 42};
  s.save_format = SaveFormat::Webp;
  s.compression = Compression::High;
  s.max_file_size = 250;
  s.toolbar = {LayoutPreset::Custom, {"pen", "undo"}};
  s.modebar = {LayoutPreset::Minimal, {}};
  s.colors = {"#ff0000", "mint", "coral", "amber", "sky"};
  s.custom_color = "#abcdef";
  s.keep_history = false;
  s.language = "pt-BR";
  s.shortcuts_version = 2;
  return s;
}

TEST(SettingsJson, DefaultsInThePageFormKeepTheDeclaredKeyOrder) {
  EXPECT_EQ(write_settings_json(default_settings()).value(), kDefaultPage);
}

// The id and hidden are written even when hidden is false; removed appears only when true, and
// name and path only when set.
TEST(SettingsJson, SendEntriesOmitWhatIsNotSet) {
  Settings s;
  s.send_apps = {{"claude", false, false, std::nullopt, std::nullopt},
                 {"codex", false, true, std::nullopt, std::nullopt},
                 {"x", true, false, "X", "/p"}};
  const std::string page = write_settings_json(s).value();
  // Searches for the whole list in one piece, so an extra key or another order inside an entry
  // makes it fail.
  EXPECT_NE(page.find(R"("sendApps":[{"id":"claude","hidden":false},)"
                      R"({"id":"codex","hidden":false,"removed":true},)"
                      R"({"id":"x","hidden":true,"name":"X","path":"/p"}])"),
            std::string::npos)
      << page;
}

TEST(SettingsJson, FileFormIsThePageFormPrettyPrinted) {
  Settings s = rich_settings();
  // Only the claude entry stays, the one without optional keys.
  s.send_apps.resize(1);
  // An empty list prints as [] on one line, while a list with items puts each on its own line, as
  // toolbar shows.
  s.modebar.items = {};
  // Indented by two spaces, with no line break after the closing brace.
  const std::string expected = R"({
  "autoCopy": false,
  "theme": "dark",
  "shortcuts": {
    "region": "Control+PrintScreen",
    "window": null,
    "full": "Shift+PrintScreen"
  },
  "saveDir": "/home/ana/Shots",
  "onboarded": true,
  "toolbarLook": "dark-frosted",
  "windowLook": "solid",
  "saveAt1x": false,
  "includeCursor": false,
  "sendPaste": false,
  "shareLinkExpiry": "30d",
  "sound": true,
  "sendApps": [
    {
      "id": "claude",
      "hidden": false
    }
  ],
  "autoUpdate": true,
  "ai": {
    "kind": "open-ai",
    "localServer": "lm-studio",
    "model": "gpt",
    "baseUrl": "https://x",
    "command": "cmd",
    "commandKeyEnv": "KEY"
  },
  "agents": {
    "enabled": true,
    "keep": "all",
    "count": 42
  },
  "smartNames": false,
  "saveFormat": "webp",
  "compression": "high",
  "maxFileSize": 250,
  "toolbar": {
    "preset": "custom",
    "items": [
      "pen",
      "undo"
    ]
  },
  "modebar": {
    "preset": "minimal",
    "items": []
  },
  "colors": [
    "#ff0000",
    "mint",
    "coral",
    "amber",
    "sky"
  ],
  "customColor": "#abcdef",
  "keepHistory": false,
  "language": "pt-BR",
  "shortcutsVersion": 2
})";
  EXPECT_EQ(write_settings_file_json(s).value(), expected);
}

TEST(SettingsJson, TextsEscapeQuotesBackslashesAndControlCharactersOnly) {
  Settings s;
  s.language = "q\"b\\n\nt\tr\rb\bf\f\x01\x1f\x7f\xc3\xa9/";
  const std::string page = write_settings_json(s).value();
  // The raw literal holds the escapes as they appear in the output. The ordinary literal after it
  // holds real bytes, because a raw one would keep \x7f as four characters.
  EXPECT_NE(page.find(R"("language":"q\"b\\n\nt\tr\rb\bf\f\u0001\u001f)"
                      "\x7f\xc3\xa9/\""),
            std::string::npos)
      << page;
}

TEST(SettingsJson, APathThatIsNotUtf8FailsTheTextFormsButNotTheValueForm) {
  Settings s;
  // The bad byte sits in a path inside a list entry here; the second half of the test puts one in
  // saveDir, so both places are checked.
  s.send_apps = {{"x", false, false, std::nullopt, std::filesystem::path("/tmp/\xff")}};
  EXPECT_EQ(write_settings_json(s).error(), "path contains invalid UTF-8 characters");
  EXPECT_EQ(write_settings_file_json(s).error(), "path contains invalid UTF-8 characters");
  // The page value refuses the path like the texts do; settings_to_value is the form that accepts
  // it.
  EXPECT_FALSE(settings_page_value(s).has_value());
  // The odd byte survives the way there and back, so the record compares equal.
  EXPECT_EQ(settings_from_value(settings_to_value(s)).value(), s);

  s = Settings{};
  s.save_dir = std::filesystem::path("/tmp/\xc3");
  EXPECT_EQ(write_settings_json(s).error(), "path contains invalid UTF-8 characters");
}

// The rich record is used because a field lost on the way would read back as its default and go
// unnoticed in a default record.
TEST(SettingsJson, EveryFormReadsBackToTheSameRecord) {
  const Settings s = rich_settings();
  EXPECT_EQ(settings_from_value(settings_to_value(s)).value(), s);
  EXPECT_EQ(parse_settings_text(write_settings_json(s).value()).value(), s);
  EXPECT_EQ(parse_settings_text(write_settings_file_json(s).value()).value(), s);
  // Ties the forms together: parsing the page text gives the same value as building it directly.
  EXPECT_EQ(settings_to_value(s), nlohmann::json::parse(write_settings_json(s).value()));
}

// The field writers each add one key to an object that exists already; the other writers return a
// value of their own.
TEST(SettingsJson, FieldWritersWriteTheRecordsKeysAndTexts) {
  nlohmann::json object = nlohmann::json::object();
  write_toolbar_look_field(object, ToolbarLook::Dark);
  write_save_format_field(object, SaveFormat::Pdf);
  write_compression_field(object, Compression::Low);
  EXPECT_EQ(object, nlohmann::json::parse(
                        R"({"toolbarLook":"dark","saveFormat":"pdf","compression":"low"})"));
  EXPECT_EQ(toolbar_look_name(ToolbarLook::LightFrosted), "light-frosted");
  EXPECT_EQ(write_layout({LayoutPreset::Minimal, {"arrow"}}),
            nlohmann::json::parse(R"({"preset":"minimal","items":["arrow"]})"));
  // All three keys are written even when one shortcut is empty, so a reader can tell an empty one
  // from one left out.
  EXPECT_EQ(write_shortcuts_json({"A", std::nullopt, "B"}),
            nlohmann::json::parse(R"({"region":"A","window":null,"full":"B"})"));
  EXPECT_EQ(write_ai_config(AiConfig{}),
            nlohmann::json::parse(R"({"kind":"off","localServer":"ollama","model":"",)"
                                  R"("baseUrl":"","command":"","commandKeyEnv":""})"));
}

TEST(SettingsJson, Utf8CheckRefusesOverlongSurrogateAndTruncatedForms) {
  // Plain ASCII together with characters of two, three and four bytes, so each permitted length is
  // accepted once.
  EXPECT_TRUE(is_valid_utf8("plain \xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"));
  // Checking lead and continuation bytes alone would let some of these through: "\xc0\xaf" has the
  // right shape but spells the slash in two bytes, which UTF-8 forbids. The others include a
  // surrogate, a value past the last code point, a character cut short and single stray bytes.
  for (std::string_view bad : {"\xc0\xaf", "\xe0\x80\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80",
                               "\xe2\x82", "\xff", "\x80"})
    EXPECT_FALSE(is_valid_utf8(bad)) << testing::PrintToString(std::string(bad));
}

}  // namespace
}  // namespace tr::settings
