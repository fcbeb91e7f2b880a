/*
 * Exercises the end of the welcome flow, the information its page asks for, the opening of
 * keyboard settings and the rule for a Print Screen conflict. The fixture registers the commands
 * in a table, and load puts a settings record on disk and hands the same record to the fake app as
 * a Prefs. Tests then call commands by name, or the functions directly, and compare the reply, the
 * file and the record in memory. Effects on windows and captures are checked after run_posted has
 * run the tasks posted to the main thread.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "fake_app.h"
#include "platform/keyboard_settings.h"
#include "settings/onboarding.h"
#include "settings/onboarding_info.h"
#include "settings/prefs.h"
#include "settings/settings_file.h"
#include "settings/settings_reader.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

namespace fs = std::filesystem;

class Onboarding : public testing::Test {
 protected:
  Onboarding() {
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").string());
    register_onboarding_commands(table);
    register_onboarding_info_commands(table);
  }
  // Without a path the record is saved first, so file and memory start out equal. With a path
  // nothing is written and the Prefs merely points there, which lets a test choose a place where
  // saving must fail.
  void load(Settings stored, fs::path at = {}) {
    if (at.empty()) {
      at = path;
      ASSERT_TRUE(save_settings_file(path, stored).has_value());
    }
    prefs = std::make_shared<Prefs>(at, stored);
    app.manage(prefs);
  }
  // Parses the file afresh, so it shows what was really saved and not what the Prefs holds. Text
  // that does not parse throws and fails the test.
  Settings on_disk() { return parse_settings_text(test::read_text(path)).value(); }
  // Runs posted main-thread tasks until `done` holds (or a generous limit passes).
  template <class Done>
  bool run_until(Done done) {
    // Up to 500 rounds with a 10 ms sleep give at least five seconds before giving up. Running
    // tasks and sleeping alternate because the awaited task may be posted by another thread
    // between rounds.
    for (int i = 0; i < 500 && !done(); ++i) {
      app.run_posted();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One more pass picks up tasks posted since the last round, and the condition is then asked
    // again for the result.
    app.run_posted();
    return done();
  }

  test::ScratchFolder folder;
  test::ScopedEnv env;
  fs::path path = folder.path() / "settings.json";
  shell::CommandTable table;
  test::FakeApp app;
  std::shared_ptr<Prefs> prefs;
};

TEST_F(Onboarding, FinishingSavesOnboardedClosesTheWelcomeWindowAndAnnouncesNothing) {
  Settings stored;
  // A value other than the default would expose a finish that wrote a fresh record instead of
  // changing the stored one.
  stored.theme = Theme::Dark;
  load(stored);
  app.open_window("welcome");
  auto reply = test::call(table, app, "finish_onboarding", R"({"tryCapture": false})");
  ASSERT_TRUE(reply.ok) << reply.failure;
  EXPECT_TRUE(reply.value.is_null());
  Settings expected = stored;
  expected.onboarded = true;
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(prefs->current().value(), expected);
  app.run_posted();
  EXPECT_EQ(app.destroyed, std::vector<std::string>{"welcome"});
  EXPECT_TRUE(app.events().empty()) << "no settings:changed";

  // Once more, already onboarded and with no welcome window: saved again, nothing else.
  fs::remove(path);
  // The file was just deleted, so finding it again proves a save even though the record itself did
  // not change.
  ASSERT_TRUE(finish_onboarding(app, false).has_value());
  EXPECT_EQ(on_disk(), expected);
}

TEST_F(Onboarding, TryingItStartsTheFirstCaptureOnTheMainThreadAfterTheWindowCloses) {
  load(Settings{});
  app.open_window("welcome");
  // The thread that runs the callback is part of what is tested, so these are atomic. The plain
  // flag below is written before started is set and read after started is seen, which makes its
  // value visible to the test.
  std::atomic<bool> started{false};
  std::atomic<bool> on_main{false};
  bool window_gone_first = false;
  // The callback takes the place of the capture start, so the test can note the window, the thread
  // and the moment without capturing anything.
  ASSERT_TRUE(finish_onboarding(app, true, [&](shell::App& a) {
                window_gone_first = a.window("welcome") == nullptr;
                on_main = a.is_main_thread();
                started = true;
              }).has_value());
  ASSERT_TRUE(run_until([&] { return started.load(); }));
  EXPECT_TRUE(on_main);
  EXPECT_TRUE(window_gone_first);
}

TEST_F(Onboarding, AFailedSaveChangesNothingAndStartsNoCapture) {
  // A folder with something in it where the file should go: it cannot be replaced.
  const fs::path blocked = folder.path() / "blocked";
  fs::create_directories(blocked / "inside");
  load(Settings{}, blocked);
  app.open_window("welcome");
  std::atomic<bool> started{false};
  auto done = finish_onboarding(app, true, [&](shell::App&) { started = true; });
  ASSERT_FALSE(done.has_value());
  EXPECT_EQ(done.error().rfind("Couldn't save settings: ", 0), 0u) << done.error();
  EXPECT_FALSE(prefs->current().value().onboarded);
  // Waiting twice the capture delay gives a capture scheduled by mistake time to be posted;
  // run_posted would then run it and set the flag.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * kFirstCaptureDelayMs));
  app.run_posted();
  EXPECT_FALSE(started);
  EXPECT_TRUE(app.destroyed.empty());
}

TEST_F(Onboarding, FinishingRefusesAMissingOrWrongTryCapture) {
  load(Settings{});
  // A missing key, a number and null are each refused with the same opening words, so 1 is not
  // taken for true nor null for false.
  for (const char* body : {"{}", R"({"tryCapture": 1})", R"({"tryCapture": null})"}) {
    auto reply = test::call(table, app, "finish_onboarding", body);
    EXPECT_EQ(reply.failure.rfind("invalid args `tryCapture` for command `finish_onboarding`", 0), 0u)
        << body << ": " << reply.failure;
  }
  EXPECT_FALSE(on_disk().onboarded);
}

TEST_F(Onboarding, InfoAnswersItsKeysInOrder) {
  Settings stored;
  stored.shortcuts.region = "Control+PrintScreen";
  stored.auto_copy = false;
  load(stored);
  auto reply = test::call(table, app, "onboarding_info");
  // The raw text is compared instead of the parsed value, because only the text shows the order of
  // the keys.
  EXPECT_EQ(reply.text,
            R"({"platform":"linux","screenCapture":true,"printScreenConflict":false,)"
            R"("shortcut":"Control+PrintScreen","launchAtLogin":false,"firstRun":true,)"
            R"("autoCopy":false,"desktopShortcuts":null})");

  stored.shortcuts.region = std::nullopt;
  stored.onboarded = true;
  prefs = nullptr;
  test::FakeApp later;
  // The changed record exists in this Prefs only; the file still holds the first one. The answers
  // below therefore come from memory.
  later.manage(std::make_shared<Prefs>(path, stored));
  // An entry that cannot be read gives null for the switch.
  fs::create_directories(folder.path() / "config" / "autostart" / "com.dravel.tessarune.desktop");
  reply = test::call(table, later, "onboarding_info");
  // For launchAtLogin, null means that the state could not be read, while false in the first reply
  // meant off.
  EXPECT_EQ(reply.text,
            R"({"platform":"linux","screenCapture":true,"printScreenConflict":false,)"
            R"("shortcut":null,"launchAtLogin":null,"firstRun":false,"autoCopy":false,)"
            R"("desktopShortcuts":null})");
}

TEST_F(Onboarding, InfoWithoutSettingsUsesTheFallbacks) {
  auto info = onboarding_info(app);
  // Nothing called load, so the app has no Prefs. The fallbacks do not claim a first run, and they
  // leave automatic copying on.
  EXPECT_EQ(info["shortcut"], nullptr);
  EXPECT_EQ(info["printScreenConflict"], false);
  EXPECT_EQ(info["firstRun"], false);
  EXPECT_EQ(info["autoCopy"], true);
  EXPECT_EQ(test::call(table, app, "screen_capture_granted").value, true);
  EXPECT_TRUE(test::call(table, app, "request_screen_capture").value.is_null());
}

TEST_F(Onboarding, OpeningKeyboardSettingsSaysSoWhenThereAreNone) {
  // A search path with no keyboard settings on it: the page gets the sentence to show.
  const fs::path bin = folder.path() / "bin";
  fs::create_directories(bin);
  env.set("PATH", bin.string());
  env.set("XDG_CURRENT_DESKTOP", "GNOME");
  EXPECT_EQ(test::call(table, app, "open_keyboard_settings").failure, platform::kNoKeyboardSettings);

  // The desktop's own program on the path is started with its argument, and nothing is said.
  const fs::path ran = folder.path() / "ran";
  // The stub writes to a .part file and then renames it. The awaited file thus appears with its
  // full content, and a test polling for its existence cannot read half of it.
  test::write_text(bin / "gnome-control-center",
                   "#!/bin/sh\nprintf '%s' \"$1\" > '" + ran.string() + ".part' && mv '" +
                       ran.string() + ".part' '" + ran.string() + "'\n");
  fs::permissions(bin / "gnome-control-center", fs::perms::owner_all);
  // The stub's folder comes first so that it wins over an installed program of the same name; the
  // system folders are needed because the stub runs mv.
  env.set("PATH", bin.string() + ":/usr/bin:/bin");
  auto reply = test::call(table, app, "open_keyboard_settings");
  EXPECT_EQ(reply.failure, "");
  EXPECT_TRUE(reply.value.is_null());
  // The reply does not show that the started program has finished, so the test waits for the file
  // it leaves behind.
  ASSERT_TRUE(run_until([&] { return fs::exists(ran); }));
  EXPECT_EQ(test::read_text(ran), "keyboard");
}

TEST(PrintScreenRule, OnlyPrintScreenAloneThatWeDoNotHoldAndAnotherClientHoldsConflicts) {
  // The last field tells whether the lookup of who holds the key should run at all.
  struct Case {
    std::optional<std::string> region;
    bool ours;
    std::optional<bool> held;
    bool conflict;
    bool asked;
  };
  // The lookup runs only for exactly "PrintScreen" when the grab is not ours. A modifier, other
  // letter case or no shortcut settles the answer without asking, and an unknown holder counts as
  // no conflict.
  const std::vector<Case> table = {
      {"PrintScreen", false, true, true, true},
      {"PrintScreen", false, false, false, true},
      {"PrintScreen", false, std::nullopt, false, true},  // cannot be told
      {"PrintScreen", true, true, false, false},          // the grab is ours
      {"Control+PrintScreen", false, true, false, false},
      {"printscreen", false, true, false, false},
      {std::nullopt, false, true, false, false},
  };
  for (const auto& c : table) {
    bool asked = false;
    EXPECT_EQ(print_screen_conflict(c.region, c.ours,
                                    [&] {
                                      // Noting the call lets the test tell a lookup that was
                                      // skipped from one that was made and ignored.
                                      asked = true;
                                      return c.held;
                                    }),
              c.conflict)
        << c.region.value_or("none") << " ours=" << c.ours;
    EXPECT_EQ(asked, c.asked) << c.region.value_or("none");
  }
}

}  // namespace
}  // namespace tr::settings
