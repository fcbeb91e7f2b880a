/*
 * Exercises the writers that change the settings: the full commit, the save defaults and the
 * patches. The fixture starts with equal records on disk and in memory and a Prefs whose hooks are
 * kept by a recorder, so tests can compare both records with the shortcuts registered, the tray
 * updates and the announcements. A commit registers changed shortcuts before it saves, so a later
 * failure has to put the stored ones back. Work for open windows is checked after run_posted.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "effects_recorder.h"
#include "settings/settings_change.h"
#include "settings/settings_file.h"
#include "settings/settings_json.h"
#include "settings/settings_reader.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

namespace fs = std::filesystem;

class SettingsChange : public testing::Test {
 protected:
  // Prefs over a settings.json that holds `stored`, with the recorder's hooks.
  void start(Settings stored = Settings{}) {
    ASSERT_TRUE(save_settings_file(path, stored).has_value());
    prefs = std::make_unique<Prefs>(path, stored, std::vector<ShortcutBinding>{},
                                    recorder.effects());
  }
  // Reading the file and the memory separately lets a test show that a change reached both, or
  // neither.
  Settings on_disk() { return parse_settings_text(test::read_text(path)).value(); }
  Settings in_memory() { return prefs->current().value(); }

  test::ScratchFolder folder;
  fs::path path = folder.path() / "settings.json";
  test::FakeApp app;
  test::EffectsRecorder recorder;
  // Declared last and so destroyed first, before the recorder whose hooks it holds.
  std::unique_ptr<Prefs> prefs;
};

TEST_F(SettingsChange, AnEqualRecordIsSavedAndAnnouncedWithoutRegisteringShortcuts) {
  Settings stored;
  stored.sound = false;
  start(stored);
  // With the file gone, the later comparison with the disk proves that an equal record is written
  // again and not skipped.
  fs::remove(path);
  auto final = commit_settings_change(app, *prefs, stored);
  ASSERT_TRUE(final.has_value()) << final.error();
  EXPECT_EQ(*final, stored);
  EXPECT_TRUE(recorder.registrations.empty());
  EXPECT_EQ(on_disk(), stored);
  EXPECT_EQ(recorder.emitted, std::vector<std::string>{write_settings_json(stored).value()});
}

TEST_F(SettingsChange, OwnedFieldsKeepTheirStoredValuesAndTheRecordIsNormalised) {
  Settings stored;
  stored.onboarded = true;
  stored.save_dir = "/home/ana/Shots";
  start(stored);
  // Of these five differences one survives. The first two belong to other writers and keep their
  // stored values, while the limit of 0 and the color "red" are normalised back to what the stored
  // record already had.
  Settings next;
  next.onboarded = false;
  next.save_dir = "/elsewhere";
  next.max_file_size = 0;
  next.colors = {"red"};
  next.smart_names = true;
  auto final = commit_settings_change(app, *prefs, next);
  ASSERT_TRUE(final.has_value()) << final.error();
  Settings expected = stored;
  expected.smart_names = true;
  EXPECT_EQ(*final, expected);
  EXPECT_EQ(in_memory(), expected);
  EXPECT_EQ(on_disk(), expected);
}

TEST_F(SettingsChange, NewShortcutsAreRegisteredWithTheOldOnesAsThePreviousSet) {
  start();
  Settings next;
  next.shortcuts.region = "Control+PrintScreen";
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  ASSERT_EQ(recorder.registrations.size(), 1u);
  EXPECT_EQ(recorder.registrations[0].next, next.shortcuts);
  EXPECT_TRUE(recorder.registrations[0].with_previous);
  EXPECT_EQ(recorder.tray, std::vector<Shortcuts>{next.shortcuts});
  // The default record has three shortcuts, and changing one of them still leaves all three bound.
  EXPECT_EQ(prefs->bindings().value().size(), 3u);
  EXPECT_EQ(on_disk().shortcuts, next.shortcuts);
}

TEST_F(SettingsChange, ShortcutsThatCannotBeRegisteredPutTheOldOnesBackAndChangeNothing) {
  Settings stored;
  // Dropping one shortcut makes the stored set differ from the defaults, so the two bindings
  // expected later show that this set was restored.
  stored.shortcuts.full.reset();
  start(stored);
  const std::string file_before = test::read_text(path);
  Settings next = stored;
  // Gives two captures the same shortcut, which registration refuses.
  next.shortcuts.region = next.shortcuts.window;
  // An unrelated change in the same record shows that the whole commit is dropped, not just its
  // shortcuts.
  next.sound = false;

  auto final = commit_settings_change(app, *prefs, next);
  EXPECT_EQ(final.error(), "Each capture needs its own shortcut.");
  // The first attempt is the new set and the second the stored one. The second names no previous
  // set, since it is itself the way back.
  ASSERT_EQ(recorder.registrations.size(), 2u);
  EXPECT_EQ(recorder.registrations[1].next, stored.shortcuts);
  EXPECT_FALSE(recorder.registrations[1].with_previous);
  EXPECT_EQ(recorder.tray, std::vector<Shortcuts>{stored.shortcuts});
  EXPECT_EQ(prefs->bindings().value().size(), 2u);
  EXPECT_EQ(test::read_text(path), file_before);
  EXPECT_EQ(in_memory(), stored);
  EXPECT_TRUE(recorder.emitted.empty());

  // Now the restore is refused as well. No shortcut is in force then, and the bindings must be
  // empty instead of listing ones that no longer work.
  recorder.refuse_everything = true;
  EXPECT_EQ(commit_settings_change(app, *prefs, next).error(),
            "Another app is using that shortcut. Try a different one.");
  EXPECT_TRUE(prefs->bindings().value().empty()) << "the restore failed too";
}

TEST_F(SettingsChange, AFailedSaveKeepsTheRecordAndTheShortcutsInForceAndAnnouncesNothing) {
  start();
  fs::remove(path);
  // A folder with something inside cannot be replaced by a file, so the save fails after the
  // earlier steps have gone through.
  fs::create_directories(path / "occupied");
  Settings next;
  next.sound = false;
  // The shortcut change makes the commit register before it saves, which gives the failed save
  // something to undo.
  next.shortcuts.window = "Alt+KeyW";
  EXPECT_EQ(commit_settings_change(app, *prefs, next).error(),
            "Couldn't save settings: Is a directory");
  EXPECT_EQ(in_memory(), Settings{});
  EXPECT_TRUE(recorder.emitted.empty());
  // The new shortcuts were registered before the save failed; the stored ones are back.
  ASSERT_EQ(recorder.registrations.size(), 2u);
  EXPECT_EQ(recorder.registrations[1].next, Settings{}.shortcuts);
  EXPECT_EQ(recorder.tray.back(), Settings{}.shortcuts);
  // Position 1 is the window shortcut, the one this commit tried to change, so its old key shows
  // that the rollback worked.
  EXPECT_EQ(prefs->bindings().value().at(1).key, *Settings{}.shortcuts.window)
      << "the shortcuts in force match the stored settings";
  // The other writer meets the same blocked file and must leave memory unchanged in the same way.
  EXPECT_EQ(set_save_defaults(app, *prefs, SaveFormat::Pdf, Compression::Low, 0).error(),
            "Couldn't save settings: Is a directory");
  EXPECT_EQ(in_memory(), Settings{});
  EXPECT_TRUE(recorder.emitted.empty());
}

TEST_F(SettingsChange, TheOpenSettingsWindowTakesTheNewLookAndTheme) {
  start();
  test::FakeWindow& window = app.open_window("settings");
  Settings next;
  next.window_look = WindowLook::Solid;
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  // The window is touched from tasks posted to the main thread, so these must run before the
  // recorder is read.
  app.run_posted();
  ASSERT_EQ(recorder.looks.size(), 1u);
  EXPECT_EQ(recorder.looks[0], std::make_pair(std::string("settings"), WindowLook::Solid));
  // Only the look changed, so the theme is not set again.
  EXPECT_TRUE(window.themes().empty());

  next.theme = Theme::Dark;
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  next.theme = Theme::System;
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  app.run_posted();
  EXPECT_EQ(recorder.looks.size(), 1u);
  // The system theme arrives as no value, which clears the forced dark theme. Both commits were
  // made before the tasks ran, so the list also shows that their order is kept.
  EXPECT_EQ(window.themes(), (std::vector<std::optional<shell::Theme>>{shell::Theme::Dark, std::nullopt}));

  window.destroy();
  next.window_look = WindowLook::Acrylic;
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  app.run_posted();
  EXPECT_EQ(recorder.looks.size(), 1u) << "no window, no look";
  // There were four commits, for Solid, Dark, System and Acrylic. Each is announced, including the
  // last one, made without a window.
  EXPECT_EQ(recorder.emitted.size(), 4u);
}

TEST_F(SettingsChange, LanguageAndAgentsChangesReachTheirSubsystems) {
  start();
  Settings next;
  // An unrelated change goes first, to show that not every commit retranslates.
  next.theme = Theme::Light;
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  EXPECT_EQ(recorder.retranslations, 0);
  next.language = "de";
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  EXPECT_EQ(recorder.retranslations, 1);
  EXPECT_TRUE(recorder.agent_changes.empty());

  next.agents = {true, AgentsKeep::Latest, 5};
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  ASSERT_EQ(recorder.agent_changes.size(), 1u);
  // Agents are on in both new records, yet this flag is false for the first change and true for
  // the second, so it carries the state from before the change.
  EXPECT_FALSE(recorder.agent_changes[0].first);
  EXPECT_EQ(recorder.agent_changes[0].second, next.agents);
  next.agents.count = 0;  // normalised to 2
  ASSERT_TRUE(commit_settings_change(app, *prefs, next).has_value());
  ASSERT_EQ(recorder.agent_changes.size(), 2u);
  EXPECT_TRUE(recorder.agent_changes[1].first);
  EXPECT_EQ(recorder.agent_changes[1].second.count, 2u);
}

TEST_F(SettingsChange, BrokenLocksFailWithoutChangingAnything) {
  start();
  const std::string poisoned = "poisoned lock: another task failed inside";
  // The exception breaks the lock around the record, so both reading and committing must fail from
  // here on.
  try {
    (void)prefs->write_field([](Settings&) { throw std::runtime_error("inside"); });
  } catch (const std::runtime_error&) {
  }
  Settings next;
  next.sound = false;
  EXPECT_EQ(commit_settings_change(app, *prefs, next).error(), poisoned);
  EXPECT_EQ(prefs->current().error(), poisoned);
  EXPECT_EQ(on_disk(), Settings{});

  // A broken lock stays broken, so the second half needs a new Prefs. This time the write lock
  // breaks, because the exception unwinds while its guard is held.
  prefs = std::make_unique<Prefs>(path, Settings{}, std::vector<ShortcutBinding>{}, recorder.effects());
  try {
    auto lock = prefs->lock_writes();
    throw std::runtime_error("inside");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(commit_settings_change(app, *prefs, next).error(), poisoned);
  EXPECT_EQ(set_save_defaults(app, *prefs, SaveFormat::Jpeg, Compression::Low, 0).error(), poisoned);
  EXPECT_TRUE(recorder.emitted.empty());
}

TEST_F(SettingsChange, SaveDefaultsSetOnlyTheOutputChoices) {
  Settings stored;
  stored.max_file_size = 300;
  stored.colors = {"red"};  // not normalised by this writer
  start(stored);
  ASSERT_TRUE(set_save_defaults(app, *prefs, SaveFormat::Webp, Compression::High, 5).has_value());
  Settings expected = stored;
  expected.save_format = SaveFormat::Webp;
  expected.compression = Compression::High;
  // The requested 5 is below the lowest limit and is raised to 10.
  expected.max_file_size = 10;
  EXPECT_EQ(in_memory(), expected);
  EXPECT_EQ(on_disk(), expected);
  EXPECT_EQ(recorder.emitted.back(), write_settings_json(expected).value());

  // No value leaves the limit at 10, 20000 is lowered to 10000, and 0 removes the limit. Leaving a
  // limit alone and removing it are thus two different requests.
  ASSERT_TRUE(set_save_defaults(app, *prefs, SaveFormat::Pdf, Compression::Low, std::nullopt).has_value());
  EXPECT_EQ(in_memory().max_file_size, 10u);
  ASSERT_TRUE(set_save_defaults(app, *prefs, SaveFormat::Pdf, Compression::Low, 20000).has_value());
  EXPECT_EQ(in_memory().max_file_size, 10000u);
  ASSERT_TRUE(set_save_defaults(app, *prefs, SaveFormat::Pdf, Compression::Low, 0).has_value());
  EXPECT_EQ(in_memory().max_file_size, std::nullopt);
  EXPECT_EQ(recorder.emitted.size(), 4u);
}

TEST_F(SettingsChange, WithoutAnEmitHookTheRecordIsBroadcastByTheShell) {
  ASSERT_TRUE(save_settings_file(path, Settings{}).has_value());
  // Built without hooks or bindings. The shortcuts in the new record equal the stored ones, so
  // nothing is registered and the bindings stay empty.
  Prefs plain(path, Settings{});
  Settings next;
  next.sound = false;
  ASSERT_TRUE(commit_settings_change(app, plain, next).has_value());
  auto events = app.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "settings:changed");
  EXPECT_EQ(events[0].payload, settings_to_value(next));
  EXPECT_EQ(plain.bindings().value().size(), 0u);
}

TEST_F(SettingsChange, ConcurrentWritersOfDifferentKeysLoseNothing) {
  start();
  // Each writer ends on round 39, whatever the order of the threads, so the final record is
  // predictable as long as no writer overwrites another's field with an old value.
  constexpr int kRounds = 40;
  // Each patch writer owns one key; the single-field writers own theirs.
  const std::vector<std::string> keys = {"autoCopy", "sound", "autoUpdate", "smartNames",
                                         "keepHistory", "saveAt1x", "includeCursor"};
  std::vector<std::thread> threads;
  // Counted across threads and checked once after the joins, so a failed write in any thread fails
  // the test.
  std::atomic<int> failures{0};
  for (const auto& key : keys) {
    // The key is copied because the loop variable is gone before the thread ends. The rest is
    // captured by reference and outlives the threads, which are joined below.
    threads.emplace_back([&, key] {
      for (int round = 0; round < kRounds; ++round) {
        const nlohmann::json patch = {{key, round % 2 == 0}};
        // A patch carries one key and has to be merged into the newest record. Merging into an
        // older copy would undo what other threads saved in between.
        if (!apply_settings_patch(app, *prefs, patch)) ++failures;
      }
    });
  }
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round) {
      // Pads to two digits so that the color always has six: round 7 gives #000007 and round 39
      // gives #000039.
      const std::string color = "#0000" + std::string(round < 10 ? "0" : "") + std::to_string(round);
      if (!prefs->write_field([&](Settings& s) { s.custom_color = color; })) ++failures;
    }
  });
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round)
      if (!prefs->write_field([&](Settings& s) { s.send_paste = round % 2 == 0; })) ++failures;
  });
  threads.emplace_back([&] {
    for (int round = 0; round < kRounds; ++round)
      if (!set_save_defaults(app, *prefs, SaveFormat::Jpeg, Compression::Low, 100 + round)) ++failures;
  });
  // The recorder and the records are read without further care below, so all the writers must have
  // finished first.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(failures.load(), 0);

  // The last round is 39, which is odd, so the switches written by the threads end up false.
  const bool last = (kRounds - 1) % 2 == 0;
  Settings expected;
  expected.auto_copy = expected.sound = expected.auto_update = expected.smart_names = last;
  expected.keep_history = expected.save_at_1x = expected.include_cursor = last;
  expected.custom_color = "#0000" + std::to_string(kRounds - 1);
  expected.send_paste = last;
  expected.save_format = SaveFormat::Jpeg;
  expected.compression = Compression::Low;
  // Gives 139, which lies within the allowed limits and is therefore stored as it is.
  expected.max_file_size = 100 + kRounds - 1;
  EXPECT_EQ(in_memory(), expected);
  EXPECT_EQ(on_disk(), expected);
  // Announcements leave in the order of their saves: the last one carries every change made
  // under the write lock (the single-field writers announce nothing).
  Settings announced = parse_settings_text(recorder.emitted.back()).value();
  // A single-field write may come after the last announcement, which would then hold an older
  // value for these two fields. They are set to the expected values so that the comparison covers
  // just the announced writers.
  announced.custom_color = expected.custom_color;
  announced.send_paste = expected.send_paste;
  EXPECT_EQ(announced, expected);
}

}  // namespace
}  // namespace tr::settings
