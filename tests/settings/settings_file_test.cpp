/*
 * Checks that loading settings.json gives a usable record whatever the file holds, and that a save
 * either replaces the file or leaves what was there. Loading falls back in steps: a strict read,
 * then a repair that drops only the fields that can't be read, then the defaults. A repaired file
 * is copied to settings.json.bad and one beyond repair is moved there. Saving writes a numbered
 * temporary file beside the target and renames it into place, so the tests also list the folder to
 * find leftovers.
 */
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <regex>

#include "settings/settings_file.h"
#include "settings/settings_json.h"
#include "settings/settings_normalize.h"
#include "settings/settings_reader.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

namespace fs = std::filesystem;

// Sorted because a directory iterator gives its entries in no fixed order. It looks one level
// deep, and folders count as names too.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// One file content with the record it should load as and what should become of the file itself.
struct LoadCase {
  const char* what;
  std::string text;
  std::function<void(Settings&)> expected;  // applied to the defaults
  // Untouched leaves both settings.json and an older .bad alone. MovedAside renames the file over
  // the .bad, and Copied writes a copy there while the file stays; both replace the older one.
  enum { Untouched, MovedAside, Copied } file;
};

TEST(LoadSettings, AnyContentGivesAValidRecordKeepingWhatStillReads) {
  // Text that isn't a JSON object is set aside whole; an object loses just its bad fields. A
  // strict file without shortcutsVersion counts as version 0, so its null window shortcut is
  // migrated to the default, while the same null in a repaired file stands. In the repeated key
  // row the last sound, true, wins, so only the theme differs from the defaults.
  const std::vector<LoadCase> table = {
      {"not text", "{\"sound\":false,\xff\xfe}", [](Settings&) {}, LoadCase::MovedAside},
      {"empty", "", [](Settings&) {}, LoadCase::MovedAside},
      {"byte-order mark", "\xef\xbb\xbf{\"sound\":false}", [](Settings&) {}, LoadCase::MovedAside},
      {"array of numbers", "[1,2,3]", [](Settings&) {}, LoadCase::MovedAside},
      {"truncated", R"({"sound":false,"theme":"da)", [](Settings&) {}, LoadCase::MovedAside},
      {"a string", R"("settings")", [](Settings&) {}, LoadCase::MovedAside},
      {"bad theme and an extra key", R"({"theme":"purple","sound":false,"extra":1})",
       [](Settings& s) { s.sound = false; }, LoadCase::Copied},
      {"wrong type", R"({"sound":false,"theme":7})", [](Settings& s) { s.sound = false; }, LoadCase::Copied},
      {"repeated key", R"({"sound":false,"theme":"dark","sound":true,"autoCopy":"x"})",
       [](Settings& s) { s.theme = Theme::Dark; }, LoadCase::Copied},
      {"strict file of version 0 is migrated", R"({"sound":false,"shortcuts":{"window":null}})",
       [](Settings& s) { s.sound = false; }, LoadCase::Untouched},
      {"repaired file counts as version 2", R"({"sound":7,"shortcuts":{"window":null}})",
       [](Settings& s) { s.shortcuts.window.reset(); }, LoadCase::Copied},
      {"a bad shortcut resets all three", R"({"shortcuts":{"region":"A","window":1},"sound":false})",
       [](Settings& s) { s.sound = false; }, LoadCase::Copied},
      {"read records are normalised", R"({"colors":["red","#ABCDEF"],"language":"EN","maxFileSize":3})",
       [](Settings& s) {
         // "red" is dropped, the hex value goes to lower case, and the default colours fill the
         // list up to five, which leaves no room for lavender.
         s.colors = {"#abcdef", "coral", "amber", "sky", "mint"};
         // The 3 is raised to 10. Language "EN" isn't kept and returns to its default, so it needs
         // no line here.
         s.max_file_size = 10;
       },
       LoadCase::Untouched},
      {"repaired records are normalised", R"({"agents":{"count":500},"theme":null})",
       [](Settings& s) { s.agents.count = 100; }, LoadCase::Copied},
  };
  test::StderrCapture log;  // the texts are checked by LogsWhyTheFileWasRepairedOrSetAside
  for (const auto& c : table) {
    test::ScratchFolder folder;
    const fs::path path = folder.path() / "settings.json";
    const fs::path bad = folder.path() / "settings.json.bad";
    // The older .bad is there first, so each case can tell whether it was replaced or left alone.
    test::write_text(bad, "an older bad file");
    test::write_text(path, c.text);

    Settings expected;
    c.expected(expected);
    EXPECT_EQ(load_settings(path), expected) << c.what;
    switch (c.file) {
      case LoadCase::Untouched:
        EXPECT_EQ(test::read_text(path), c.text) << c.what;
        EXPECT_EQ(test::read_text(bad), "an older bad file") << c.what;
        break;
      case LoadCase::MovedAside:
        EXPECT_FALSE(fs::exists(path)) << c.what;
        EXPECT_EQ(test::read_text(bad), c.text) << c.what;
        break;
      case LoadCase::Copied:
        EXPECT_EQ(test::read_text(path), c.text) << c.what;
        EXPECT_EQ(test::read_text(bad), c.text) << c.what;
        break;
    }
    // A moved file leaves only the .bad, otherwise both names remain. A forgotten temporary file
    // would raise the count.
    EXPECT_EQ(folder_names(folder.path()).size(), c.file == LoadCase::MovedAside ? 1u : 2u)
        << c.what;
  }
}

// Neither case counts as a damaged file, so there is no .bad and no warning.
TEST(LoadSettings, AMissingOrUnreadableFileGivesTheDefaultsAndMovesNothing) {
  test::ScratchFolder folder;
  test::StderrCapture log;
  EXPECT_EQ(load_settings(folder.path() / "settings.json"), default_settings());
  // A folder by this name can't be read as a file even by root, for whom permission bits would not
  // be enough.
  fs::create_directory(folder.path() / "settings.json");
  EXPECT_EQ(load_settings(folder.path() / "settings.json"), default_settings());
  EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"settings.json"});
  EXPECT_EQ(log.text(), "");
}

TEST(LoadSettings, LogsWhyTheFileWasRepairedOrSetAside) {
  test::ScratchFolder folder;
  const fs::path path = folder.path() / "settings.json";
  {
    test::write_text(path, R"({"theme":"purple"})");
    test::StderrCapture log;
    load_settings(path);
    // The column is where the bad value ends: in {"theme":"purple"} the closing quote of "purple"
    // is the 17th character.
    EXPECT_EQ(log.text(),
              "[tessarune] WARN settings file has a value that can't be read (unknown variant "
              "`purple`, expected one of `system`, `light`, `dark` at line 1 column 17); keeping "
              "the rest\n");
  }
  {
    // The first byte announces a two-byte UTF-8 character, but a bracket follows, so the file
    // fails as text before any JSON is read.
    test::write_text(path, "\xc3(");
    test::StderrCapture log;
    load_settings(path);
    const std::string text = log.text();
    // A result of 0 from rfind with start 0 means that the log begins with this line; what follows
    // it may vary.
    EXPECT_EQ(text.rfind("[tessarune] WARN settings file isn't text\n", 0), 0u) << text;
    EXPECT_NE(text.find("kept as " + path.string() + ".bad"), std::string::npos) << text;
  }
}

// Repair works by top-level field: the bad count costs agents its enabled and keep values too,
// though both would read.
TEST(LoadSettings, AHandWrittenFileWithOneBadValueKeepsAllTheOthers) {
  test::ScratchFolder folder;
  const fs::path path = folder.path() / "settings.json";
  test::write_text(path, R"({
  "autoCopy": false,
  "theme": "dark",
  "shortcuts": {"region": "Control+PrintScreen", "window": null, "full": "Shift+PrintScreen"},
  "saveDir": "/home/ana/Shots",
  "onboarded": true,
  "toolbarLook": "dark",
  "windowLook": "acrylic",
  "saveAt1x": true,
  "includeCursor": true,
  "sendPaste": true,
  "shareLinkExpiry": "30d",
  "sound": false,
  "sendApps": [{"id": "claude", "hidden": true}],
  "autoUpdate": false,
  "ai": {"kind": "local", "model": "llava"},
  "agents": {"enabled": true, "keep": "all", "count": "ten"},
  "smartNames": true,
  "saveFormat": "jpeg",
  "compression": "low",
  "maxFileSize": 500,
  "toolbar": {"preset": "custom", "items": ["pen", "send"]},
  "modebar": {"preset": "minimal", "items": ["burst"]},
  "colors": ["#112233", "mint"],
  "customColor": "#445566",
  "keepHistory": false,
  "language": "de",
  "shortcutsVersion": 2
}
)");
  Settings expected;
  expected.auto_copy = false;
  expected.theme = Theme::Dark;
  // The null window stays empty and isn't filled with the default shortcut.
  expected.shortcuts = {"Control+PrintScreen", std::nullopt, "Shift+PrintScreen"};
  expected.save_dir = "/home/ana/Shots";
  expected.onboarded = true;
  expected.toolbar_look = ToolbarLook::Dark;
  expected.window_look = WindowLook::Acrylic;
  expected.save_at_1x = true;
  expected.include_cursor = true;
  expected.send_paste = true;
  expected.share_link_expiry = "30d";
  expected.sound = false;
  // Keys left out of an entry take their defaults, so an id and one flag are enough.
  expected.send_apps = {SendEntry{.id = "claude", .hidden = true}};
  expected.auto_update = false;
  expected.ai.kind = AiKind::Local;
  expected.ai.model = "llava";
  expected.smart_names = true;
  expected.save_format = SaveFormat::Jpeg;
  expected.compression = Compression::Low;
  expected.max_file_size = 500;
  expected.toolbar = {LayoutPreset::Custom, {"pen", "send"}};
  expected.modebar = {LayoutPreset::Minimal, {"burst"}};
  // The default colours fill the two given ones up to five; mint is already in the list and isn't
  // added twice.
  expected.colors = {"#112233", "mint", "coral", "amber", "sky"};
  expected.custom_color = "#445566";
  expected.keep_history = false;
  expected.language = "de";
  // Only `agents` (whose count is no number) falls back to its defaults.
  test::StderrCapture log;
  EXPECT_EQ(load_settings(path), expected);
}

TEST(LoadSettings, HugeFilesAreReadOrSetAsideWithoutTrouble) {
  test::ScratchFolder folder;
  test::StderrCapture log;
  const fs::path path = folder.path() / "settings.json";

  // One string of eight million characters under an unknown key, which is ignored while sound is
  // still read.
  test::write_text(path, R"({"sound":false,"pad":")" + std::string(8'000'000, 'x') + "\"}");
  Settings quiet;
  quiet.sound = false;
  EXPECT_EQ(load_settings(path), quiet);

  // The wrong theme forces the repair path, which then has to get through half a million numbers.
  std::string numbers = R"({"theme":7,"sound":false,"pad":[)";
  for (int i = 0; i < 500'000; ++i) numbers += "12345,";
  numbers += "0]}";
  test::write_text(path, numbers);
  EXPECT_EQ(load_settings(path), quiet);
  EXPECT_TRUE(fs::exists(path));

  // A parser that calls itself for each bracket could run out of stack here. The file has to be
  // refused and moved aside instead.
  test::write_text(path, std::string(2'000'000, '['));
  EXPECT_EQ(load_settings(path), default_settings());
  EXPECT_FALSE(fs::exists(path));
}

TEST(LoadSettings, RandomBytesNeverStopTheStart) {
  // A fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 random(20240611);
  test::ScratchFolder folder;
  const fs::path path = folder.path() / "settings.json";
  const std::string valid = write_settings_file_json(default_settings()).value();
  test::StderrCapture log;
  for (int round = 0; round < 300; ++round) {
    // The cut can leave anything from an empty file to the whole valid text, as the range includes
    // the full size.
    std::string text = valid;
    // Cut the file short, then flip a few bytes, some to ASCII, some to anything.
    text.resize(random() % (text.size() + 1));
    // Makes up to three changes and skips an empty text, where the modulo would divide by zero.
    // Odd rounds stay within ASCII, so they get past the text check and test the JSON reader; even
    // rounds can also break the UTF-8.
    for (int flips = random() % 4; flips > 0 && !text.empty(); --flips)
      text[random() % text.size()] = static_cast<char>(random() % (round % 2 ? 128 : 256));
    test::write_text(path, text);
    const Settings loaded = load_settings(path);
    // Whatever it held, the record is valid: normalised, migrated and writable.
    EXPECT_EQ(normalize_settings(loaded), loaded);
    EXPECT_EQ(loaded.shortcuts_version, 2u);
    EXPECT_TRUE(write_settings_json(loaded).has_value());
  }
}

// ---- Saving ------------------------------------------------------------------------------

TEST(SaveSettingsFile, WritesTheFileFormAndLeavesNoTemporaryFile) {
  test::ScratchFolder folder;
  // Neither parent folder exists yet, so the save has to create both.
  const fs::path path = folder.path() / "new" / "deeper" / "settings.json";
  Settings s;
  s.sound = false;
  ASSERT_TRUE(save_settings_file(path, s).has_value());
  EXPECT_EQ(test::read_text(path), write_settings_file_json(s).value());
  EXPECT_EQ(parse_settings_text(test::read_text(path)).value(), s);
  EXPECT_EQ(folder_names(path.parent_path()), std::vector<std::string>{"settings.json"});
}

// The temporary files are gone when a save returns, so their names are caught with inotify while
// it runs.
TEST(SaveSettingsFile, NumbersItsTemporaryFilesAndRemovesThem) {
  test::ScratchFolder folder;
  const fs::path path = folder.path() / "settings.json";
  // Non-blocking, so the read loop below ends when the queue is empty instead of waiting for more.
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, folder.path().c_str(), IN_CREATE | IN_MOVED_FROM), 0);
  ASSERT_TRUE(save_settings_file(path, Settings{}).has_value());
  ASSERT_TRUE(save_settings_file(path, Settings{}).has_value());

  std::vector<std::string> created;
  // Aligned for inotify_event, because the raw bytes are read through a pointer to that type.
  alignas(inotify_event) char buffer[4096];
  for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
    for (char* at = buffer; at < buffer + n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(at);
      if (event->mask & IN_CREATE) created.emplace_back(event->name);
      // Events differ in size: each header is followed by len bytes of name, so the step must add
      // both.
      at += sizeof(inotify_event) + event->len;
    }
  }
  ::close(watch);
  // One creation for each save: settings.json itself arrives by rename, which inotify doesn't
  // report as a creation.
  ASSERT_EQ(created.size(), 2u);
  std::smatch first, second;
  const std::regex numbered(R"(settings\.json\.(\d+)\.tmp)");
  ASSERT_TRUE(std::regex_match(created[0], first, numbered)) << created[0];
  ASSERT_TRUE(std::regex_match(created[1], second, numbered)) << created[1];
  // Only the difference is checked, as earlier saves in the same process may already have moved
  // the number on.
  EXPECT_EQ(std::stoull(second[1]), std::stoull(first[1]) + 1);
  EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"settings.json"});
}

TEST(SaveSettingsFile, AFailedRenameKeepsTheOldFileAndRemovesTheTemporaryOne) {
  test::ScratchFolder folder;
  const fs::path path = folder.path() / "settings.json";
  fs::create_directories(path / "occupied");  // a non-empty folder cannot be replaced
  auto saved = save_settings_file(path, Settings{});
  ASSERT_FALSE(saved.has_value());
  EXPECT_EQ(saved.error().kind, SettingsError::Kind::Save);
  EXPECT_EQ(settings_error_message(saved.error()), "Couldn't save settings: Is a directory");
  // The temporary file must be gone although the rename that would have used it up failed.
  EXPECT_EQ(folder_names(folder.path()), std::vector<std::string>{"settings.json"});
  EXPECT_TRUE(fs::exists(path / "occupied"));
}

TEST(SaveSettingsFile, FailuresNameTheirCause) {
  test::ScratchFolder folder;
  test::write_text(folder.path() / "file", "x");
  // A plain file stands where the parent folder should be. Only the start of the message is
  // checked, since the cause is left open.
  auto no_folder = save_settings_file(folder.path() / "file" / "settings.json", Settings{});
  ASSERT_FALSE(no_folder.has_value());
  EXPECT_EQ(settings_error_message(no_folder.error()).rfind("Couldn't save settings: ", 0), 0u);

  Settings s;
  // Linux allows this byte in a path, but it isn't UTF-8 and has no place in JSON text. The save
  // fails before settings.json appears.
  s.save_dir = fs::path("/tmp/\xff");
  auto bad_path = save_settings_file(folder.path() / "settings.json", s);
  ASSERT_FALSE(bad_path.has_value());
  EXPECT_EQ(settings_error_message(bad_path.error()),
            "Couldn't save settings: path contains invalid UTF-8 characters");
  EXPECT_FALSE(fs::exists(folder.path() / "settings.json"));
  EXPECT_EQ(change_error_message("expected an object"),
            "That setting couldn't be changed (expected an object). Close Settings and open it "
            "again.");
}

}  // namespace
}  // namespace tr::settings
