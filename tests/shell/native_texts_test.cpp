/*
 * Checks the native text table, the choice of interface language and the retranslation of a
 * running app. The table maps each English text to its translations, and a lookup without a match
 * answers the English text itself. The language comes from the setting, or from the locale
 * environment when the setting decides nothing. Translation reads the setting afresh at each call,
 * so after a change a retranslation only has to run the hooks, set the titles and reload the
 * hidden windows. The fake app logs those steps in one list, which is how their order is checked.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "shell/native_texts.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::shell {
namespace {

// The English texts, byte for byte, in table order.
const std::vector<std::string> kEnglish = {
    "Capture region",
    "Capture window",
    "Capture full screen",
    "Capture after a delay",
    "In 3 seconds",
    "In 5 seconds",
    "In 10 seconds",
    "Open save folder",
    "Check for updates\u2026",
    "Settings\u2026",
    "About Tessarune",
    "Quit Tessarune",
    "Restart to update to {0}",
    "Tessarune Settings",
    "Edit capture",
    "Burst",
    "Add an app to Send to",
    "Choose where to save screenshots",
    "Save this screenshot",
    "Save last screenshot",
    "Save last screenshot to\u2026",
    "Couldn't save the last screenshot",
    "The last screenshot isn't kept anymore. Take a new one.",
    "Recent captures",
    "Keep recent captures",
    "Clear recent captures\u2026",
    "Clear recent captures",
    "No recent captures yet",
    "Delete every screenshot in Recent captures? Files you saved elsewhere stay. This can't be "
    "undone.",
    "Clear",
    "Cancel",
    "Couldn't open the screenshot",
    "That screenshot isn't in Recent captures anymore. It may have been cleared.",
    "Delete this burst?",
    "Its frames haven't been saved. Save all or Save as GIF keeps them.",
    "Delete",
    "Discard your drawings?",
    "They haven't been copied or saved.",
    "Discard",
    "Sync\u2026",
};

// The order counts, since each entry's codes are compared with this list as a sequence. "en" is
// absent because the English text is the key.
const std::vector<std::string> kTranslated = {"es", "fr", "de", "it", "pt-BR", "nl", "ru", "tr",
                                              "pl", "ja", "ko", "zh-CN", "zh-TW", "hi", "id"};

// A multiset ignores order but keeps repeats: a translation may move {0} within the sentence, but
// may not drop it or use it twice.
std::multiset<std::string> placeholders(const std::string& text) {
  // Static, so the pattern is compiled once; the iterators refer to it and need it to outlive
  // them.
  static const std::regex pattern(R"(\{[^}]*\})");
  std::multiset<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern);
       it != std::sregex_iterator(); ++it)
    found.insert(it->str());
  return found;
}

// The size test must come first: with a text shorter than the tail the unsigned subtraction would
// wrap, and compare would throw for a start past the end.
bool ends_with(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  // Each search resumes one byte past the last hit, so the loop always advances.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

TEST(NativeTextTable, HoldsEveryTextInEveryLanguageInTableOrder) {
  // ordered_json keeps the keys as written, where the plain json type would sort them and hide a
  // wrong order. With exceptions off, bad text gives a discarded value, which the next check
  // rejects.
  const auto root = nlohmann::ordered_json::parse(shell::native_text_table, nullptr, false);
  ASSERT_TRUE(root.is_object());
  std::vector<std::string> keys;
  for (const auto& [english, entry] : root.items()) keys.push_back(english);
  EXPECT_EQ(keys, kEnglish);

  for (const auto& [english, entry] : root.items()) {
    SCOPED_TRACE(english);
    std::vector<std::string> codes;
    for (const auto& [code, text] : entry.items()) {
      codes.push_back(code);
      SCOPED_TRACE(code);
      ASSERT_TRUE(text.is_string());
      const auto translation = text.get<std::string>();
      EXPECT_FALSE(translation.empty());
      EXPECT_EQ(placeholders(translation), placeholders(english));
      EXPECT_EQ(count_of(translation, "Tessarune"), count_of(english, "Tessarune"));
      // The ellipsis must match both ways: a translation may neither lose it nor gain one. The
      // next check rules out three plain dots in its place.
      EXPECT_EQ(ends_with(translation, "\u2026"), ends_with(english, "\u2026"));
      EXPECT_EQ(translation.find("..."), std::string::npos);
    }
    // Comparing the whole list catches a missing language, an extra one and a wrong order at once.
    EXPECT_EQ(codes, kTranslated);
  }
}

// Pins the exact wording of a few rows, which the structural checks above would let change
// unnoticed.
TEST(NativeTextTable, KeepsTheFixedRows) {
  struct Row {
    std::string english, code, translation;
  };
  const std::vector<Row> rows = {
      {"Capture region", "es", "Capturar región"},
      {"Capture region", "de", "Bereich aufnehmen"},
      {"Capture region", "ja", "範囲をキャプチャ"},
      {"Capture region", "zh-TW", "擷取區域"},
      {"Restart to update to {0}", "es", "Reiniciar para actualizar a {0}"},
      {"Restart to update to {0}", "de", "Neu starten, um auf {0} zu aktualisieren"},
      {"Restart to update to {0}", "ja", "再起動して{0}にアップデート"},
      {"Restart to update to {0}", "zh-TW", "重新啟動以更新至 {0}"},
      {"Sync\u2026", "es", "Sincronización\u2026"},
      {"Sync\u2026", "de", "Synchronisierung\u2026"},
      {"Sync\u2026", "ja", "同期\u2026"},
      {"Sync\u2026", "zh-TW", "同步\u2026"},
      {"Tessarune Settings", "de", "Tessarune-Einstellungen"},
      {"Tessarune Settings", "es", "Ajustes de Tessarune"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(shell::native_text_in(row.code, row.english), row.translation)
        << row.english << " / " << row.code;
}

TEST(NativeTextTable, AnswersEnglishWhereItHasNoTranslation) {
  for (const auto& code : kTranslated) {
    EXPECT_EQ(shell::native_text_in(code, "Welcome to Tessarune"), "Welcome to Tessarune") << code;
    EXPECT_EQ(shell::native_text_in(code, "Settings..."), "Settings...") << code;  // three dots: no key
  }
  // An English code, an unknown code and an empty code all end in the same fallback.
  EXPECT_EQ(shell::native_text_in("en", "Capture region"), "Capture region");
  EXPECT_EQ(shell::native_text_in("xx", "Capture region"), "Capture region");
  EXPECT_EQ(shell::native_text_in("", "Capture region"), "Capture region");
}

// Text that does not parse, is cut short or has no object at the top gives an empty table, not an
// exception.
TEST(NativeTextTable, UnreadableTextGivesAnEmptyTable) {
  EXPECT_TRUE(shell::parse_native_text_table("").empty());
  EXPECT_TRUE(shell::parse_native_text_table("{\"Clear\": {\"de\": \"Leeren\"").empty());
  EXPECT_TRUE(shell::parse_native_text_table("[\"Clear\"]").empty());

  // Damage inside a readable table costs only the damaged part: the number under "fr" is dropped
  // while "de" stays, and "Cancel" goes because its value is not an object.
  const auto table = shell::parse_native_text_table(
      R"({"Clear": {"de": "Leeren", "fr": 3}, "Cancel": "Abbrechen"})");
  // This must hold before at() is used below, which throws on a missing key.
  ASSERT_EQ(table.count("Clear"), 1u);
  EXPECT_EQ(table.at("Clear").at("de"), "Leeren");
  EXPECT_EQ(table.at("Clear").count("fr"), 0u);
  EXPECT_EQ(table.count("Cancel"), 0u);
}

// One resolution: `setting` is tried first, and `env` decides when the setting is "auto", empty or
// not a supported code.
struct EnvCase {
  const char* name;
  std::string setting;
  LocaleEnvironment env;  // language, lc_all, lc_messages, lang
  std::string expected;
};

TEST(NativeUiLanguage, ResolvesTheSettingAndTheLocaleEnvironment) {
  // The environment is read as LANGUAGE entry by entry, then the first non-empty one of LC_ALL,
  // LC_MESSAGES and LANG. For "sr_RS@latin:es_MX", sr is not supported, so es_MX gives "es". An
  // English entry ends the search even if a supported language follows, and "en" is the answer
  // when nothing matches. With LC_ALL set to "C", LANG is not looked at, so fr_FR loses to "en".
  const std::vector<EnvCase> cases = {
      {"a supported setting wins over the environment", "pt-BR", {"fr", "", "", "de_DE"}, "pt-BR"},
      {"en is a setting of its own", "en", {"fr", "", "", ""}, "en"},
      {"zh-TW setting", "zh-TW", {}, "zh-TW"},
      {"codes match byte for byte", "pt-br", {"", "", "", "de_DE.UTF-8"}, "de"},
      {"empty setting counts as auto", "", {"", "", "", "ja_JP.UTF-8"}, "ja"},
      {"POSIX locale with region and codeset", "auto", {"", "", "", "pt_BR.UTF-8"}, "pt-BR"},
      {"codeset and modifier cut off", "auto", {"", "", "", "de_DE.UTF-8@euro"}, "de"},
      {"any Portuguese is pt-BR", "auto", {"", "", "", "pt_PT.UTF-8"}, "pt-BR"},
      {"Hong Kong Chinese", "auto", {"", "", "", "zh_HK.UTF-8"}, "zh-TW"},
      {"Macau Chinese", "auto", {"zh_MO", "", "", ""}, "zh-TW"},
      {"Taiwan Chinese", "auto", {"", "", "", "zh_TW.Big5"}, "zh-TW"},
      {"Singapore Chinese", "auto", {"", "", "", "zh_SG.UTF-8"}, "zh-CN"},
      {"plain Chinese", "auto", {"", "", "", "zh"}, "zh-CN"},
      {"C locale", "auto", {"", "", "", "C"}, "en"},
      {"C.UTF-8 locale", "auto", {"", "", "", "C.UTF-8"}, "en"},
      {"POSIX locale", "auto", {"", "", "", "POSIX"}, "en"},
      {"nothing set", "auto", {}, "en"},
      {"LANGUAGE first entry wins", "auto", {"fr:de", "", "", "it_IT.UTF-8"}, "fr"},
      {"unsupported entry falls through", "auto", {"nb:de", "", "", ""}, "de"},
      {"English entry stops the search", "auto", {"en_GB:fr", "", "", ""}, "en"},
      {"supported after an unsupported region", "auto", {"sr_RS@latin:es_MX", "", "", ""}, "es"},
      {"only unsupported entries", "auto", {"sr_RS@latin:nb_NO", "", "", ""}, "en"},
      {"LANGUAGE falls through to LANG", "auto", {"xx", "", "", "ru_RU.UTF-8"}, "ru"},
      {"empty LANGUAGE entries skipped", "auto", {"::ko_KR:", "", "", ""}, "ko"},
      {"LC_ALL over LANG", "auto", {"", "it_IT.UTF-8", "", "fr_FR.UTF-8"}, "it"},
      {"LC_MESSAGES over LANG", "auto", {"", "", "tr_TR.UTF-8", "fr_FR.UTF-8"}, "tr"},
      {"only the first set of LC_ALL, LC_MESSAGES, LANG", "auto", {"", "C", "", "fr_FR"}, "en"},
      {"entry that is not UTF-8 skipped", "auto", {"en\xff:pl_PL", "", "", ""}, "pl"},
      {"upper-case region and primary", "auto", {"ID_id", "", "", ""}, "id"},
      {"three-letter code is not two-letter", "auto", {"hin:hi_IN", "", "", ""}, "hi"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shell::native_ui_language(c.setting, c.env), c.expected) << c.name;
}

TEST(NativeUiLanguage, MatchesTagsInTheUsersOrder) {
  struct Case {
    std::vector<std::string> tags;
    std::string expected;
  };
  // The first tag that is English or supported wins: "en-GB" before "fr-FR" gives "en", while
  // "nb-NO" is passed over for "de-DE". For Chinese, the script or the region picks the variant,
  // so Hant and Macau lead to zh-TW, Hans and Singapore to zh-CN.
  const std::vector<Case> cases = {
      {{"nb-NO", "de-DE"}, "de"},
      {{"en-GB", "fr-FR"}, "en"},
      {{"fr-CA", "en-US"}, "fr"},
      {{"zh-Hant-HK"}, "zh-TW"},
      {{"zh-MO"}, "zh-TW"},
      {{"zh-Hans-CN"}, "zh-CN"},
      {{"zh-SG"}, "zh-CN"},
      {{"pt-PT"}, "pt-BR"},
      {{"sr-Latn-RS", "es-MX"}, "es"},
      {{"sr-Latn-RS"}, "en"},
      {{"de_DE.UTF-8@euro"}, "de"},
      {{"", "ja"}, "ja"},
      {{}, "en"},
  };
  for (const auto& c : cases) {
    // Joined only to name the failing case in the message.
    std::string shown;
    for (const auto& tag : c.tags) shown += tag + " ";
    EXPECT_EQ(shell::match_ui_language(c.tags), c.expected) << shown;
  }
}

TEST(NativeUiLanguage, ListsTagsFromTheEnvironmentInOrder) {
  // LANGUAGE splits at the colons, the empty entry is dropped, codeset and modifier are cut off
  // and "_" becomes "-". LC_MESSAGES then adds ja-JP as the first one set, so fr_FR from LANG is
  // left out.
  EXPECT_EQ(shell::preferred_language_tags({"pt_BR.UTF-8@euro:zh_TW::de", "", "ja_JP", "fr_FR"}),
            (std::vector<std::string>{"pt-BR", "zh-TW", "de", "ja-JP"}));
  // "C" is listed as it stands; turning it into English is left to the matching.
  EXPECT_EQ(shell::preferred_language_tags({"", "", "", "C"}), (std::vector<std::string>{"C"}));
  EXPECT_TRUE(shell::preferred_language_tags({}).empty());
}

using test::FakeApp;

TEST(TranslateNativeText, FollowsTheSettingAtEveryCall) {
  FakeApp app;
  std::string setting = "de";
  // The reader captures `setting` by reference, so the assignments below change its answer without
  // registering it again.
  set_language_setting_reader(app, [&setting] { return std::optional<std::string>(setting); });
  EXPECT_EQ(translate_native_text(app, "Capture region"), "Bereich aufnehmen");
  EXPECT_EQ(translate_native_text(app, "Restart to update to {0}"),
            "Neu starten, um auf {0} zu aktualisieren");
  // A text that is not in the table comes back unchanged, whatever the language.
  EXPECT_EQ(translate_native_text(app, "Not a native text"), "Not a native text");
  setting = "en";
  EXPECT_EQ(translate_native_text(app, "Capture region"), "Capture region");
  setting = "zh-TW";
  EXPECT_EQ(translate_native_text(app, "Capture region"), "擷取區域");
}

TEST(TranslateNativeText, UnreadableOrMissingSettingFollowsTheEnvironment) {
  test::ScopedEnv env;
  // All four variables are set or removed, so the locale of the machine running the test cannot
  // decide the result. LANG alone would give English, so a French answer shows that LANGUAGE was
  // used.
  env.set("LANGUAGE", "fr_CA:de");
  env.set("LC_ALL", std::nullopt);
  env.set("LC_MESSAGES", std::nullopt);
  env.set("LANG", "C.UTF-8");

  FakeApp without_reader;
  EXPECT_EQ(translate_native_text(without_reader, "Capture region"), "Capturer une zone");

  FakeApp broken_lock;
  // A reader that returns no value is treated like an app without a reader.
  set_language_setting_reader(broken_lock, [] { return std::optional<std::string>(); });
  EXPECT_EQ(translate_native_text(broken_lock, "Cancel"), "Annuler");

  FakeApp throwing;
  // The exception must not leave the translation call; it too ends in the environment's language.
  set_language_setting_reader(throwing, []() -> std::optional<std::string> {
    throw std::runtime_error("settings gone");
  });
  EXPECT_EQ(translate_native_text(throwing, "Delete"), "Supprimer");
}

TEST(RetranslateNativeUi, RetextsThenRetitlesThenReloadsHiddenWindowsOnly) {
  FakeApp app;
  set_language_setting_reader(app, [] { return std::optional<std::string>("fr"); });
  // The flag tells whether the window is visible. Settings and editor have a title to translate,
  // while only the hidden editor and overlay are reloaded. The visible toast and burst-review must
  // add nothing to the log.
  auto& settings = app.open_window("settings", true);
  auto& editor = app.open_window("editor", false);
  app.open_window("overlay", false);
  app.open_window("toast", true);
  app.open_window("burst-review", true);
  add_retext_hook(app, [](shell::App& a) {
    static_cast<FakeApp&>(a).calls.push_back("tray " + translate_native_text(a, "Sync\u2026"));
  });
  // The returned handle is what removes this hook later; if it still ran, its line would show up
  // in the log.
  const auto removed = add_retext_hook(app, [](shell::App& a) {
    static_cast<FakeApp&>(a).calls.push_back("removed hook ran");
  });
  // Placed before the last hook on purpose: one failing hook must not stop the hooks after it, nor
  // the titles and reloads.
  add_retext_hook(app, [](shell::App&) { throw std::runtime_error("menu gone"); });
  add_retext_hook(app, [](shell::App& a) { static_cast<FakeApp&>(a).calls.push_back("last hook"); });
  remove_retext_hook(app, removed);

  retranslate_native_ui(app);

  // The exact list fixes the order: hooks in the order they were added, then all titles, then the
  // reloads.
  EXPECT_EQ(app.calls, (std::vector<std::string>{
                         "tray Synchronisation\u2026",
                         "last hook",
                         "title settings: Paramètres de Tessarune",
                         "title editor: Modifier la capture",
                         "reload editor",
                         "reload overlay",
                     }));
  // The title must also be kept in the window's settings, not just sent to the window.
  EXPECT_EQ(settings.settings().title, "Paramètres de Tessarune");
  EXPECT_EQ(editor.settings().title, "Modifier la capture");
}

TEST(RetranslateNativeUi, OffTheMainThreadTheWorkIsPostedThere) {
  FakeApp app;
  // Makes the app report that the caller is not on the main thread.
  app.on_main = false;
  set_language_setting_reader(app, [] { return std::optional<std::string>("ja"); });
  app.open_window("overlay", false);
  app.open_window("settings", true);
  int hook_runs = 0;
  add_retext_hook(app, [&hook_runs](shell::App&) { ++hook_runs; });

  retranslate_native_ui(app);
  // Before the posted work runs, no hook, title or reload may have happened. The whole job goes
  // over as a single post.
  EXPECT_TRUE(app.calls.empty());
  EXPECT_EQ(hook_runs, 0);
  ASSERT_EQ(app.posted_count(), 1u);

  // Set before running the post, so the work finds itself on the main thread.
  app.on_main = true;
  app.run_posted();
  EXPECT_EQ(hook_runs, 1);
  // The overlay was opened first, yet its reload comes last, because the titles are done before
  // any reload.
  EXPECT_EQ(app.calls, (std::vector<std::string>{"title settings: Tessarune の設定",
                                               "reload overlay"}));
}

}  // namespace
}  // namespace tr::shell
