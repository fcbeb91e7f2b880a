/*
 * Pins down how a settings record is brought into its permitted form, merged with the current one
 * and moved to shortcut version 2. Most tests walk a table: a row gives an input, the function
 * under test runs on it, and the outcome is compared with the row's expectation. Normalization
 * rules and the merge are checked on whole records, so a side effect on an unrelated field fails
 * too.
 */
#include "settings/settings_normalize.h"

#include <gtest/gtest.h>

#include <functional>

#include "settings/shortcut_migration.h"

namespace tr::settings {
namespace {

using Strings = std::vector<std::string>;

// Unknown names are dropped, then the list is cut to five or filled from coral, amber, sky, mint,
// lavender, skipping defaults already present. In the first row blue goes, mint stays, and coral,
// amber and sky take the three free places. Duplicates that were given stay, as the coral pair
// shows. Trimming also removes the no-break and ideographic spaces around SKY.
TEST(NormalizeSettings, ColoursAreCheckedCutToFiveAndPaddedWithTheDefaults) {
  const std::vector<std::pair<Strings, Strings>> table = {
      {{"#FF0000", "blue", " Mint "}, {"#ff0000", "mint", "coral", "amber", "sky"}},
      {{"coral", "coral"}, {"coral", "coral", "amber", "sky", "mint"}},
      {{"#000001", "#000002", "#000003", "#000004", "#000005", "#000006", "#000007"},
       {"#000001", "#000002", "#000003", "#000004", "#000005"}},
      {{}, {"coral", "amber", "sky", "mint", "lavender"}},
      {{"#zzzzzz", "lavender", "\xc2\xa0SKY\xe3\x80\x80"}, {"lavender", "sky", "coral", "amber", "mint"}},
  };
  for (const auto& [colors, expected] : table) {
    Settings s;
    s.colors = colors;
    EXPECT_EQ(normalize_settings(s).colors, expected) << testing::PrintToString(colors);
  }
}

// Accepted are a hash with exactly six hex digits or a known name. Lower-casing follows Unicode,
// so the Kelvin sign passes as k, but an accented letter is not reduced to its base letter and
// fails.
TEST(NormalizeSettings, ColourTextsAreTrimmedLowerCasedAndChecked) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> table = {
      {" #AABBCC ", "#aabbcc"}, {"Coral", "coral"},     {"Lavender", "lavender"},
      {"#abc", std::nullopt},   {"#12345g", std::nullopt}, {"teal", std::nullopt},
      {"\t\n#00ff00\r", "#00ff00"}, {"S\xe2\x84\xaaY", "sky"},  // KELVIN SIGN lower-cases to k
      {"#ABCDEF0", std::nullopt}, {"", std::nullopt},     {"c\xc3\xb6ral", std::nullopt},
  };
  for (const auto& [text, expected] : table) EXPECT_EQ(normalize_color(text), expected) << text;
}

TEST(NormalizeSettings, EveryRuleOfTheTable) {
  // Both functions edit a fresh default record, so a row states just what differs from the
  // defaults.
  struct Row {
    const char* what;
    std::function<void(Settings&)> given;
    std::function<void(Settings&)> expected;
  };
  // Numbers out of range are moved: a file size of 5 becomes 10 and 20000 becomes 10000, while 0
  // clears the field; an agent count of 0 becomes 2 and 1000 becomes 100. Item lists lose refused
  // ids and repeats, so pen, PEN, pen, eraser, undo leaves pen, undo. Language codes must match
  // exactly, hence pt-br falls back to auto.
  const std::vector<Row> table = {
      {"toolbar items", [](Settings& s) { s.toolbar = {LayoutPreset::Custom, {"pen", "PEN", "pen", "eraser", "undo"}}; },
       [](Settings& s) { s.toolbar = {LayoutPreset::Custom, {"pen", "undo"}}; }},
      {"modebar items", [](Settings& s) { s.modebar.items = {"burst", "region", "full"}; },
       [](Settings& s) { s.modebar.items = {"burst", "full"}; }},
      {"custom colour 3 digits", [](Settings& s) { s.custom_color = "#abc"; }, [](Settings& s) { s.custom_color.reset(); }},
      {"custom colour name", [](Settings& s) { s.custom_color = "Lavender"; }, [](Settings& s) { s.custom_color = "lavender"; }},
      {"custom colour bad digit", [](Settings& s) { s.custom_color = "#12345g"; }, [](Settings& s) { s.custom_color.reset(); }},
      {"expiry 7d", [](Settings& s) { s.share_link_expiry = "7d"; }, [](Settings& s) { s.share_link_expiry = "1d"; }},
      {"expiry with blank", [](Settings& s) { s.share_link_expiry = " 1d"; }, [](Settings& s) { s.share_link_expiry = "1d"; }},
      {"expiry life", [](Settings& s) { s.share_link_expiry = "life"; }, [](Settings& s) { s.share_link_expiry = "life"; }},
      {"size 0", [](Settings& s) { s.max_file_size = 0; }, [](Settings& s) { s.max_file_size.reset(); }},
      {"size 5", [](Settings& s) { s.max_file_size = 5; }, [](Settings& s) { s.max_file_size = 10; }},
      {"size 20000", [](Settings& s) { s.max_file_size = 20000; }, [](Settings& s) { s.max_file_size = 10000; }},
      {"size 250", [](Settings& s) { s.max_file_size = 250; }, [](Settings& s) { s.max_file_size = 250; }},
      {"count 0", [](Settings& s) { s.agents.count = 0; }, [](Settings& s) { s.agents.count = 2; }},
      {"count 1000", [](Settings& s) { s.agents.count = 1000; }, [](Settings& s) { s.agents.count = 100; }},
      {"language pt-BR", [](Settings& s) { s.language = "pt-BR"; }, [](Settings& s) { s.language = "pt-BR"; }},
      {"language pt-br", [](Settings& s) { s.language = "pt-br"; }, [](Settings& s) { s.language = "auto"; }},
      {"language fr-FR", [](Settings& s) { s.language = "fr-FR"; }, [](Settings& s) { s.language = "auto"; }},
      {"language EN", [](Settings& s) { s.language = "EN"; }, [](Settings& s) { s.language = "auto"; }},
      {"untouched fields",
       [](Settings& s) {
         // Normalization does not judge shortcut texts: nonsense and an empty text survive, and
         // version 9 stays 9.
         s.shortcuts = {"nonsense", std::nullopt, ""};
         s.save_dir = "/x";
         s.send_apps = {SendEntry{.id = "id"}};
         s.ai.model = "m";
         s.shortcuts_version = 9;
       },
       [](Settings& s) {
         s.shortcuts = {"nonsense", std::nullopt, ""};
         s.save_dir = "/x";
         s.send_apps = {SendEntry{.id = "id"}};
         s.ai.model = "m";
         s.shortcuts_version = 9;
       }},
  };
  for (const auto& row : table) {
    Settings given, expected;
    row.given(given);
    row.expected(expected);
    EXPECT_EQ(normalize_settings(given), expected) << row.what;
  }
  // The defaults must already be in normal form, or a fresh record would change on its first pass.
  EXPECT_EQ(normalize_settings(default_settings()), default_settings());
}

TEST(MergeIncomingSettings, KeepsTheFieldsThatOnlyTheirOwnCommandsChange) {
  Settings current;
  // An unset folder is a value to keep as well: /elsewhere must not slip in because the current
  // field is empty.
  current.save_dir = std::nullopt;
  current.custom_color = "#123456";
  current.send_apps = {SendEntry{.id = "claude"}};
  current.ai.kind = AiKind::Claude;
  current.send_paste = true;
  current.shortcuts_version = 2;
  current.onboarded = true;

  Settings incoming;
  incoming.save_dir = "/elsewhere";
  incoming.custom_color.reset();
  incoming.ai.kind = AiKind::Local;
  // Taking this 0 would let a later migration fill in captures that had been switched off.
  incoming.shortcuts_version = 0;
  incoming.onboarded = false;
  incoming.sound = false;
  incoming.theme = Theme::Light;

  Settings merged = merge_incoming_settings(current, incoming);
  // Starting from the incoming record shows that sound and theme are taken from it, while the
  // lines below put back what the current record must keep.
  Settings expected = incoming;
  expected.save_dir.reset();
  expected.custom_color = "#123456";
  expected.send_apps = {SendEntry{.id = "claude"}};
  expected.ai.kind = AiKind::Claude;
  expected.send_paste = true;
  expected.shortcuts_version = 2;
  expected.onboarded = true;
  EXPECT_EQ(merged, expected);

  // True on either side wins, so a finished onboarding is not undone by an incoming false.
  current.onboarded = false;
  incoming.onboarded = true;
  EXPECT_TRUE(merge_incoming_settings(current, incoming).onboarded);
}

TEST(ParseLinkExpiry, IsExact) {
  EXPECT_EQ(parse_link_expiry("1d"), LinkExpiry::OneDay);
  EXPECT_EQ(parse_link_expiry("30d"), LinkExpiry::ThirtyDays);
  EXPECT_EQ(parse_link_expiry("1y"), LinkExpiry::OneYear);
  EXPECT_EQ(parse_link_expiry("life"), LinkExpiry::Life);
  for (const char* bad : {"1D", " 1d", "1d ", "7d", "", "forever"})
    EXPECT_EQ(parse_link_expiry(bad), std::nullopt) << bad;
}

TEST(MigrateShortcuts, BringsOldDefaultsToVersion2WithoutTakingAKeyFromAnotherCapture) {
  // Shortcuts are listed in the order region, window, full.
  struct Row {
    const char* what;
    std::uint32_t version;
    Shortcuts given;
    Shortcuts expected;
  };
  const auto none = std::nullopt;
  // From version 0, a window or full capture that is off receives its new default, unless another
  // capture holds that key: with region on Shift+PrintScreen, full stays off. From version 1, off
  // is a choice and stays, and just the exact old Digit9 texts are replaced, again only when the
  // new key is free. From version 2 on, the texts are left alone.
  const std::vector<Row> table = {
      {"v0 both off", 0, {"PrintScreen", none, none}, {"PrintScreen", "Alt+PrintScreen", "Shift+PrintScreen"}},
      {"v0 full default taken by region", 0, {"Shift+PrintScreen", none, none}, {"Shift+PrintScreen", "Alt+PrintScreen", none}},
      {"v0 window default taken by region", 0, {"Alt+PrintScreen", none, none}, {"Alt+PrintScreen", none, "Shift+PrintScreen"}},
      {"v0 keeps old digit9", 0, {"PrintScreen", "Control+Shift+Super+Digit9", none},
       {"PrintScreen", "Control+Shift+Super+Digit9", "Shift+PrintScreen"}},
      {"v0 region off", 0, {none, none, none}, {none, "Alt+PrintScreen", "Shift+PrintScreen"}},
      {"v1 window default taken by full", 1, {"PrintScreen", "Control+Shift+Super+Digit9", "Alt+PrintScreen"},
       {"PrintScreen", "Control+Shift+Super+Digit9", "Alt+PrintScreen"}},
      {"v1 both old", 1, {"PrintScreen", "Control+Shift+Super+Digit9", "Alt+Shift+Super+Digit9"},
       {"PrintScreen", "Alt+PrintScreen", "Shift+PrintScreen"}},
      {"v1 case differs", 1, {"PrintScreen", "control+shift+super+digit9", none},
       {"PrintScreen", "control+shift+super+digit9", none}},
      {"v1 both off", 1, {"PrintScreen", none, none}, {"PrintScreen", none, none}},
      {"v2 untouched", 2, {"PrintScreen", none, none}, {"PrintScreen", none, none}},
      {"v7 untouched", 7, {"PrintScreen", "Control+Shift+Super+Digit9", none},
       {"PrintScreen", "Control+Shift+Super+Digit9", none}},
  };
  for (const auto& row : table) {
    Settings s;
    s.sound = false;
    s.shortcuts_version = row.version;
    s.shortcuts = row.given;
    Settings migrated = migrate_shortcuts(s);
    EXPECT_EQ(migrated.shortcuts, row.expected) << row.what;
    // The version ends at 2 for each row, including the one that starts at 7.
    EXPECT_EQ(migrated.shortcuts_version, 2u) << row.what;
    EXPECT_FALSE(migrated.sound) << row.what;
  }
}

}  // namespace
}  // namespace tr::settings
