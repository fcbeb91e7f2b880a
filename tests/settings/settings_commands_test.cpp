/*
 * Drives the settings commands by name through a command table and a fake app, and checks the
 * reply or failure text, what settings.json holds afterwards and how many change events went out.
 * The commands are registered for each test, but the app has no Prefs until load() has written a
 * file and handed the record over, so a test that skips load() sees the state before settings are
 * loaded. Arguments travel as JSON text. Events pile up over a test, so a count is the total since
 * its start.
 */
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "effects_recorder.h"
#include "settings/prefs.h"
#include "settings/settings_commands.h"
#include "settings/settings_file.h"
#include "settings/settings_json.h"
#include "settings/settings_reader.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class SettingsCommands : public testing::Test {
 protected:
  SettingsCommands() { register_settings_commands(table); }

  // Writes the record to disk before building Prefs from the same value, so file and memory start
  // out equal. With the default effects, changes are announced as app events; a test that passes
  // its own hooks can take them over.
  void load(Settings stored = Settings{}, SettingsEffects effects = {}) {
    ASSERT_TRUE(save_settings_file(path, stored).has_value());
    prefs = std::make_shared<Prefs>(path, stored, std::vector<ShortcutBinding>{}, std::move(effects));
    // The fixture keeps its own pointer as well, so that tests can look at the record directly
    // beside what the commands answer.
    app.manage(prefs);
  }
  test::Reply call(const std::string& command, std::string_view body = "{}") {
    return test::call(table, app, command, body);
  }
  // The patch is pasted in as raw text, so it can be any JSON value: null becomes {"patch":null},
  // an argument that is present but of the wrong type.
  test::Reply update(std::string_view patch) {
    return call("update_settings", std::string(R"({"patch":)") + std::string(patch) + "}");
  }
  // Reads with parse_settings_text and not load_settings, which would repair a damaged file or
  // answer with defaults and so hide a bad save.
  Settings on_disk() { return parse_settings_text(test::read_text(path)).value(); }
  std::size_t changed_events() {
    std::size_t count = 0;
    for (const auto& event : app.events()) count += event.name == "settings:changed";
    return count;
  }

  // Must stay declared before path: members are initialised in declaration order, and path is
  // built from this folder.
  test::ScratchFolder folder;
  fs::path path = folder.path() / "settings.json";
  shell::CommandTable table;
  test::FakeApp app;
  std::shared_ptr<Prefs> prefs;
};

// Spells the sentence out in full, so a change to the shipped wording fails these tests.
std::string change_text(const std::string& detail) {
  return "That setting couldn't be changed (" + detail + "). Close Settings and open it again.";
}

// A refused patch must leave no trace: the file keeps its exact bytes and no event is sent. One
// unknown key refuses the whole patch, so autoCopy next to zzz isn't applied either, and keys are
// matched by case.
TEST_F(SettingsCommands, UpdateSettingsRefusesWhatIsNotAPatchOfKnownKeys) {
  load();
  const std::string file = test::read_text(path);
  // Hides the fixture's command table inside this body only; update() and call() still use the
  // member.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"null", change_text("expected an object")},
      {"[]", change_text("expected an object")},
      {R"("x")", change_text("expected an object")},
      {"5", change_text("expected an object")},
      {R"({"autoCopy": false, "zzz": 1})", change_text("no setting called zzz")},
      {R"({"AutoCopy": false})", change_text("no setting called AutoCopy")},
      {R"({"theme": "blue"})",
       change_text("unknown variant `blue`, expected one of `system`, `light`, `dark`")},
      {R"({"maxFileSize": -3})", change_text("invalid value: integer `-3`, expected u32")},
  };
  for (const auto& [patch, failure] : table) {
    auto reply = update(patch);
    EXPECT_FALSE(reply.ok) << patch;
    EXPECT_EQ(reply.failure, failure) << patch;
  }
  EXPECT_EQ(test::read_text(path), file);
  EXPECT_EQ(changed_events(), 0u);
  // A patch that is left out fails as a missing argument, with the command named, and not with the
  // sentence for a bad patch.
  EXPECT_EQ(call("update_settings").failure,
            "invalid args `patch` for command `update_settings`: command update_settings missing "
            "required key patch");
}

// An empty patch still takes the full path: save, announce, reply with the whole record. Sound is
// off in the stored record, so defaults written by mistake would show.
TEST_F(SettingsCommands, AnEmptyPatchSavesAndAnnouncesTheRecordAsItIs) {
  Settings stored;
  stored.sound = false;
  load(stored);
  // With the file gone, reading it back below proves that the command wrote it again from the
  // record in memory.
  fs::remove(path);
  auto reply = update("{}");
  ASSERT_TRUE(reply.ok) << reply.failure;
  EXPECT_EQ(reply.value, settings_to_value(stored));
  EXPECT_EQ(on_disk(), stored);
  ASSERT_EQ(changed_events(), 1u);
  EXPECT_EQ(app.events()[0].payload, reply.value);
  EXPECT_EQ(call("get_settings").value, reply.value);
}

// These keys are known, so they raise no error, but update_settings keeps the stored values for
// them. The record starts with onboarded true, so that a false taken from the patch would be
// noticed.
TEST_F(SettingsCommands, PatchesOfOwnedFieldsAreAcceptedAndChangeNothing) {
  Settings stored;
  stored.onboarded = true;
  load(stored);
  for (const char* patch : {R"({"saveDir": "D:/Shots"})", R"({"onboarded": false})",
                            R"({"customColor": "#ffffff", "sendPaste": true})",
                            R"({"ai": {"kind": "claude"}, "shortcutsVersion": 0})"}) {
    auto reply = update(patch);
    ASSERT_TRUE(reply.ok) << patch << ": " << reply.failure;
    EXPECT_EQ(reply.value, settings_to_value(stored)) << patch;
  }
  EXPECT_EQ(on_disk(), stored);
  // One event for each of the four patches: an accepted patch is announced even if the record
  // comes out the same.
  EXPECT_EQ(changed_events(), 4u);
}

// Patches merge at the top level only. The patch names just region, so window and full take their
// defaults, Alt+PrintScreen and Shift+PrintScreen, and the stored Alt+KeyW and the empty full are
// lost.
TEST_F(SettingsCommands, ANestedRecordInAPatchIsReplacedWhole) {
  Settings stored;
  stored.shortcuts = {"PrintScreen", "Alt+KeyW", std::nullopt};
  test::EffectsRecorder recorder;
  load(stored, recorder.effects());
  auto reply = update(R"({"shortcuts": {"region": "Control+PrintScreen"}, "sound": false})");
  ASSERT_TRUE(reply.ok) << reply.failure;
  Settings expected = stored;
  expected.shortcuts = {"Control+PrintScreen", "Alt+PrintScreen", "Shift+PrintScreen"};
  expected.sound = false;
  EXPECT_EQ(reply.value, settings_to_value(expected));
  EXPECT_EQ(prefs->bindings().value().size(), 3u);

  // Two captures on one accelerator: the registration's sentence, the old shortcuts back.
  reply = update(R"({"shortcuts": {"region": "Alt+PrintScreen"}})");
  // The clash comes from the replacement rule: window isn't in the patch, so it defaults to
  // Alt+PrintScreen, the same accelerator that region now asks for.
  EXPECT_EQ(reply.failure, "Each capture needs its own shortcut.");
  // The last registration made is the one that restores the earlier set, so the refused shortcuts
  // don't stay active.
  EXPECT_EQ(recorder.registrations.back().next, expected.shortcuts);
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(changed_events(), 0u) << "the recorder's hook takes the announcements";
  // Only the first update was announced; the refused one adds nothing.
  EXPECT_EQ(recorder.emitted.size(), 1u);
}

// The record is read strictly, then cleaned up, and onboarded keeps its stored value whatever is
// sent.
TEST_F(SettingsCommands, SetSettingsTakesAWholeRecord) {
  Settings stored;
  stored.onboarded = true;
  load(stored);
  EXPECT_EQ(call("set_settings", R"({"next": "x"})").failure,
            "invalid args `next` for command `set_settings`: invalid type: string \"x\", expected "
            "struct Settings");
  // A repeated key is an error here, whereas load_settings repairs such a file and keeps the last
  // value.
  EXPECT_EQ(call("set_settings", R"({"next": {"theme": "dark", "theme": "light"}})").failure,
            "invalid args `next` for command `set_settings`: duplicate field `theme`");
  auto reply = call("set_settings", R"({"next": {"onboarded": false, "colors": ["red"], "maxFileSize": 0}})");
  ASSERT_TRUE(reply.ok) << reply.failure;
  // The reply equals the stored record: onboarded stays true, "red" is dropped and the default
  // colours fill the list, and maxFileSize 0 becomes null, its default.
  EXPECT_EQ(reply.value, settings_to_value(stored));
  EXPECT_EQ(changed_events(), 1u);
}

// Format and compression are required and matched by case, while maxSize may be null. The format
// is also read from an object with the name as its key, as in {"jpeg": null}.
TEST_F(SettingsCommands, SetSaveDefaultsReadsItsArgumentsStrictly) {
  load();
  EXPECT_EQ(call("set_save_defaults", R"({"format": "WEBP", "compression": "high"})").failure,
            "invalid args `format` for command `set_save_defaults`: unknown variant `WEBP`, "
            "expected one of `png`, `jpeg`, `webp`, `pdf`");
  EXPECT_EQ(call("set_save_defaults", R"({"format": "webp"})").failure,
            "invalid args `compression` for command `set_save_defaults`: command "
            "set_save_defaults missing required key compression");
  EXPECT_EQ(changed_events(), 0u);

  auto reply = call("set_save_defaults", R"({"format": "webp", "compression": "high", "maxSize": 5})");
  ASSERT_TRUE(reply.ok) << reply.failure;
  EXPECT_TRUE(reply.value.is_null());
  reply = call("set_save_defaults", R"({"format": {"jpeg": null}, "compression": "low", "maxSize": null})");
  ASSERT_TRUE(reply.ok) << reply.failure;
  Settings expected;
  expected.save_format = SaveFormat::Jpeg;
  expected.compression = Compression::Low;
  // The first call's 5 was raised to 10, and the null in the second call left that value alone.
  expected.max_file_size = 10;
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(changed_events(), 2u);
}

// Spaces round the colour are cut and letters go to lower case before it is stored. Three-digit
// hex and unknown names are refused without touching the file.
TEST_F(SettingsCommands, SetCustomColorStoresTheNormalisedColourWithoutAnnouncingIt) {
  load();
  ASSERT_TRUE(call("set_custom_color", R"({"color": " #AABBCC "})").ok);
  EXPECT_EQ(on_disk().custom_color, "#aabbcc");
  ASSERT_TRUE(call("set_custom_color", R"({"color": "Coral"})").ok);
  EXPECT_EQ(prefs->current().value().custom_color, "coral");
  const std::string file = test::read_text(path);
  for (const char* bad : {R"({"color": "#abc"})", R"({"color": "teal"})"})
    EXPECT_EQ(call("set_custom_color", bad).failure, "That isn't a colour.") << bad;
  EXPECT_EQ(test::read_text(path), file);
  EXPECT_EQ(changed_events(), 0u);
}

TEST_F(SettingsCommands, ReadersAnswerTheStoredValues) {
  Settings stored;
  stored.language = "de";
  stored.toolbar_look = ToolbarLook::Dark;
  stored.window_look = WindowLook::Solid;
  stored.shortcuts = {std::nullopt, "F9", std::nullopt};
  load(stored);
  EXPECT_EQ(call("get_settings").value, settings_to_value(stored));
  EXPECT_EQ(call("language").value, "de");
  EXPECT_EQ(call("toolbar_look").value, "dark");
  // These are the built-in shortcuts, not the stored ones, so the F9 set above must not appear.
  EXPECT_EQ(call("default_shortcuts").value,
            json::parse(R"({"region":"PrintScreen","window":"Alt+PrintScreen","full":"Shift+PrintScreen"})"));
  // No window glass on X11, whatever the stored look.
  for (const char* look : {"solid", "mica", "acrylic"}) {
    ASSERT_TRUE(update(std::string(R"({"windowLook":")") + look + "\"}").ok);
    EXPECT_EQ(call("appearance").value,
              json::parse(R"({"platform":"linux","glass":false,"canChooseGlass":false,"desktopShortcuts":null})"))
        << look;
  }
}

// The hook is given the stored setting, "auto" by default, and its answer becomes the reply.
TEST_F(SettingsCommands, LanguageIsResolvedByTheNativeTextsHook) {
  SettingsEffects effects;
  effects.native_ui_language = [](const std::string& setting) {
    return setting == "auto" ? std::string("zh-TW") : setting;
  };
  load(Settings{}, effects);
  EXPECT_EQ(call("language").value, "zh-TW");
}

// No load() here, so the app manages no Prefs. The language and look readers have fallbacks to
// give; get_settings has no record to answer with and refuses like the writers.
TEST_F(SettingsCommands, BeforeSettingsAreLoadedReadersFallBackAndWritersRefuse) {
  EXPECT_EQ(call("language").value, "en");
  EXPECT_EQ(call("toolbar_look").value, "light-frosted");
  EXPECT_EQ(call("appearance").value["glass"], false);
  // The arguments are all well formed, so the failure can only come from the missing record.
  for (const auto& [command, body] : std::vector<std::pair<std::string, std::string>>{
           {"get_settings", "{}"},
           {"update_settings", R"({"patch":{}})"},
           {"set_settings", R"({"next":{}})"},
           {"set_save_defaults", R"({"format":"png","compression":"low"})"},
           {"set_custom_color", R"({"color":"coral"})"}})
    EXPECT_EQ(call(command, body).failure, "Settings aren't loaded yet.") << command;
}

// Without an AppState the answer is null. Once there is one, reading takes the section out, so a
// second call finds nothing.
TEST_F(SettingsCommands, SettingsSectionIsAnsweredOnce) {
  EXPECT_TRUE(call("settings_section").value.is_null());
  auto state = std::make_shared<app::AppState>();
  app::manage_app_state(app, state);
  **state->settings_section.lock() = "output";
  EXPECT_EQ(call("settings_section").value, "output");
  EXPECT_TRUE(call("settings_section").value.is_null());
}

// Closing with no settings window open is no error, and other windows must survive the call.
TEST_F(SettingsCommands, CloseSettingsDestroysTheSettingsWindowOnly) {
  EXPECT_TRUE(call("close_settings").value.is_null());
  app.open_window("toast");
  app.open_window("settings");
  EXPECT_TRUE(call("close_settings").value.is_null());
  EXPECT_EQ(app.destroyed, std::vector<std::string>{"settings"});
  EXPECT_NE(app.window("toast"), nullptr);
}

}  // namespace
}  // namespace tr::settings
