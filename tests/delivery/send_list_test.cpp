/*
 * Runs the send-list commands and add_chosen_app on a stored list and checks what they answer,
 * save and announce. A test calls load with the entries to start from, changes the list, and reads
 * it back through on_disk, which shows what was saved rather than what is held in memory. Built-in
 * apps missing from the stored list still belong to it and are filled in behind the stored ones,
 * in the order claude, chatgpt, codex, cursor. Tests of refused changes check that the file, the
 * list in memory or the event count stayed as it was.
 */
#include "delivery/send_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "delivery/send_apps.h"
#include "send_fixture.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;
using settings::SendEntry;

// "id" or "id (hidden)" / "id (removed)" per stored entry.
std::vector<std::string> describe(const std::vector<SendEntry>& list) {
  // An entry with both marks reads "id (hidden) (removed)", so one comparison covers order and
  // marks together.
  std::vector<std::string> out;
  for (const auto& e : list)
    out.push_back(e.id + (e.hidden ? " (hidden)" : "") + (e.removed ? " (removed)" : ""));
  return out;
}
using Ids = std::vector<std::string>;

class SendList : public test::SendFixture {
 protected:
  // Sets the execute bits itself, so the file counts as a program whatever mode install leaves.
  fs::path program(const std::string& name) {
    const fs::path file = install(scratch.path() / "bin" / name, "#!/bin/sh\n");
    ::chmod(file.c_str(), 0755);
    return file;
  }
  // The text goes into the JSON as it stands, unquoted and unchecked, which lets tests send
  // placements of the wrong shape.
  test::Reply place(const std::string& placements) {
    return call("set_send_list", R"({"placements":)" + placements + "}");
  }
  // Stands in for a finished file picker: the path is handed over as its result. Cancelling and
  // picker failures are passed to add_chosen_app directly.
  Result<shell::Answer> add(const fs::path& file) {
    return add_chosen_app(app, *prefs, std::optional<fs::path>(file));
  }
};

// Hidden and missing rows take part in telling monograms apart: Gone meets ChatGPT's G.
TEST_F(SendList, RowsCarryTheirStateAndMonogramsAmongAllRows) {
  install(shared_apps / "claude.desktop", entry("Claude"));
  const fs::path chrome = program("chrome");
  // Chrome meets Claude's C and becomes Ch although it is hidden. codex is removed, so it gets no
  // row and only turns removedDefaults on. chatgpt and cursor are not stored and follow at the
  // end.
  load({added("custom-1", "Chrome", chrome, true), builtin("claude"), builtin("codex", false, true),
        added("custom-2", "Gone", scratch.path() / "gone")});
  auto reply = call("send_list");
  ASSERT_TRUE(reply.ok) << reply.failure;
  // Compares the raw text, so the order of the keys is checked too.
  EXPECT_EQ(
      reply.text,
      R"({"apps":[)"
      R"({"id":"custom-1","name":"Chrome","monogram":"Ch","installed":true,"hidden":true,"custom":true},)"
      R"({"id":"claude","name":"Claude","monogram":"C","installed":true,"hidden":false,"custom":false},)"
      R"({"id":"custom-2","name":"Gone","monogram":"Go","installed":false,"hidden":false,"custom":true},)"
      R"({"id":"chatgpt","name":"ChatGPT","monogram":"G","installed":false,"hidden":false,"custom":false},)"
      R"({"id":"cursor","name":"Cursor","monogram":"Cu","installed":false,"hidden":false,"custom":false}],)"
      R"("removedDefaults":true})");
}

TEST_F(SendList, PlacementsOrderShowAndRemoveApps) {
  const fs::path tool = program("tool");
  struct Case {
    std::vector<SendEntry> stored;
    std::string placements;
    // Holds the removed built-ins and repeated ids as well, unlike shown, which lists just the
    // rows of the reply.
    Ids stored_after;
    Ids shown;
    bool removed_defaults;
  };
  // A placement is an object, whose unknown keys such as "extra" are skipped, or an array in field
  // order, so ["codex",false] is a visible codex. Built-ins that are left out are not deleted:
  // they are kept behind the placed ones and marked removed, as chatgpt, codex and cursor are in
  // the first case.
  const Case cases[] = {
      {{builtin("claude"), added("custom-1", "Tool", tool)},
       R"([{"id":"claude","hidden":false},{"id":"custom-1","hidden":true}])",
       {"claude", "custom-1 (hidden)", "chatgpt (removed)", "codex (removed)", "cursor (removed)"},
       {"claude", "custom-1"},
       true},
      // A user-added app left out is deleted; a removed built-in placed again comes back there.
      {{added("custom-1", "Tool", tool), builtin("codex", false, true)},
       R"([["codex",false],{"hidden":true,"id":"claude","extra":1}])",
       {"codex", "claude (hidden)", "chatgpt (removed)", "cursor (removed)"},
       {"codex", "claude"},
       true},
      // Unknown ids are ignored; an id named twice is stored twice and read once.
      {{},
       R"([{"id":"nope","hidden":false},{"id":"cursor","hidden":false},{"id":"cursor","hidden":true},)"
       R"({"id":"claude","hidden":false},{"id":"chatgpt","hidden":false},{"id":"codex","hidden":false}])",
       {"cursor", "cursor (hidden)", "claude", "chatgpt", "codex"},
       {"cursor", "claude", "chatgpt", "codex"},
       false},
  };
  for (const auto& c : cases) {
    load(c.stored);
    auto reply = place(c.placements);
    ASSERT_TRUE(reply.ok) << c.placements << ": " << reply.failure;
    EXPECT_EQ(describe(on_disk().send_apps), c.stored_after) << c.placements;
    EXPECT_EQ(describe(prefs->current()->send_apps), c.stored_after) << c.placements;
    Ids shown;
    for (const auto& row : reply.value["apps"]) shown.push_back(row["id"]);
    EXPECT_EQ(shown, c.shown) << c.placements;
    EXPECT_EQ(reply.value["removedDefaults"], c.removed_defaults) << c.placements;
    EXPECT_EQ(app.events().back().name, "settings:changed");
    // The event carries the stored list, not the shown one: five entries in the last case, where
    // the reply has four rows.
    EXPECT_EQ(app.events().back().payload["sendApps"].size(), c.stored_after.size());
  }
}

TEST_F(SendList, PlacementsThatDoNotReadChangeNothing) {
  load();
  const std::string file = test::read_text(settings_path);
  // Each pair is a placements text and a part of the message it must cause. Unlike an unknown key,
  // a repeated one is an error, and an array must have exactly two elements: one and three fail
  // with different words.
  const std::pair<std::string, std::string> cases[] = {
      {R"({"id":"claude"})", "a sequence"},
      {R"([{"id":"claude"}])", "missing field `hidden`"},
      {R"([{"hidden":true}])", "missing field `id`"},
      {R"([{"id":"claude","id":"codex","hidden":true}])", "duplicate field `id`"},
      {R"([{"id":5,"hidden":true}])", "invalid type: integer `5`, expected a string"},
      {R"([["claude"]])", "invalid length 1, expected struct Placement with 2 elements"},
      {R"([["claude",true,1]])", "invalid length 3, expected fewer elements in array"},
      {R"([7])", "invalid type: integer `7`, expected struct Placement"},
  };
  for (const auto& [placements, detail] : cases) {
    auto reply = place(placements);
    EXPECT_FALSE(reply.ok) << placements;
    EXPECT_NE(reply.failure.find(detail), std::string::npos) << placements << ": " << reply.failure;
    // The prefix names the argument and the command, whichever detail follows.
    EXPECT_EQ(reply.failure.rfind("invalid args `placements` for command `set_send_list`: ", 0), 0u)
        << reply.failure;
  }
  EXPECT_EQ(test::read_text(settings_path), file);
  EXPECT_EQ(changed_events(), 0u);
}

TEST_F(SendList, RestoreBringsRemovedAppsBackAtTheEnd) {
  // codex and chatgpt move behind the apps that were never removed and keep their order between
  // themselves. Just the removed mark is cleared, so chatgpt stays hidden.
  load({builtin("codex", false, true), builtin("claude"), builtin("chatgpt", true, true),
        builtin("cursor")});
  auto reply = call("restore_send_apps");
  ASSERT_TRUE(reply.ok) << reply.failure;
  EXPECT_EQ(describe(on_disk().send_apps), (Ids{"claude", "cursor", "codex", "chatgpt (hidden)"}));
  EXPECT_EQ(reply.value["removedDefaults"], false);
  EXPECT_EQ(reply.value["apps"].size(), 4u);
  // One event for the whole restore, though two apps came back.
  EXPECT_EQ(changed_events(), 1u);
}

TEST_F(SendList, AddingAProgramTakesTheFirstFreeNumberAndKeepsPathsOnce) {
  const fs::path a = program("alpha"), b = program("beta.sh"), c = program("gamma");
  // Numbers 1 and 3 are taken, so the next app becomes custom-2: gaps are filled before the count
  // goes on.
  load({added("custom-1", "A", a), added("custom-3", "C", c)});
  auto first = add(b);
  ASSERT_TRUE(first) << first.error();
  auto stored = on_disk().send_apps;
  // Saving also writes out the built-ins that were not stored, and the new app goes behind them.
  EXPECT_EQ(describe(stored),
            (Ids{"custom-1", "custom-3", "claude", "chatgpt", "codex", "cursor", "custom-2"}));
  // The name is the file name without its extension.
  EXPECT_EQ(stored.back().name, "beta");
  EXPECT_EQ(stored.back().path, b);

  // The same program again, written another way, adds nothing but still saves and announces.
  auto again = add(scratch.path() / "bin" / "." / "beta.sh");
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(on_disk().send_apps.size(), 7u);
  EXPECT_EQ(changed_events(), 2u);

  // Deleted through the placements, the number is free again.
  ASSERT_TRUE(place(R"([{"id":"custom-1","hidden":false},{"id":"custom-3","hidden":false}])").ok);
  // custom-2 was left out and is gone entirely, while the built-ins left out remain as removed
  // entries.
  EXPECT_EQ(describe(on_disk().send_apps),
            (Ids{"custom-1", "custom-3", "claude (removed)", "chatgpt (removed)", "codex (removed)",
                 "cursor (removed)"}));
  ASSERT_TRUE(add(b));
  EXPECT_EQ(on_disk().send_apps.back().id, "custom-2");
}

TEST_F(SendList, AddingABuiltInsProgramBringsItBackInsteadOfAddingIt) {
  // Matches the built-in cursor in spite of its capitals and extension.
  const fs::path cursor = program("CURSOR.EXE");
  load({builtin("cursor")});
  ASSERT_TRUE(add(cursor));
  EXPECT_EQ(describe(on_disk().send_apps), (Ids{"cursor", "claude", "chatgpt", "codex"}));
  EXPECT_EQ(changed_events(), 1u);

  // Here cursor comes back at the end with neither mark, whereas restore_send_apps would keep it
  // hidden. The match comes from the launcher's Name, spaces around it ignored, not from its file
  // name.
  load({builtin("cursor", true, true), builtin("claude")});
  // A launcher file is added under its display name.
  const fs::path launcher =
      install(scratch.path() / "picked" / "some-id.desktop", entry(" Cursor "));
  ASSERT_TRUE(add(launcher));
  auto stored = on_disk().send_apps;
  EXPECT_EQ(describe(stored), (Ids{"claude", "chatgpt", "codex", "cursor"}));
  // The built-in entry does not take over the path of the picked file.
  EXPECT_FALSE(stored.back().path);
}

TEST_F(SendList, PickingWhatIsNotAnAppFailsAndChangesNothing) {
  load();
  const std::string file = test::read_text(settings_path);
  const fs::path notes = install(scratch.path() / "notes.txt", "text");
  // Executable, but nothing except blanks is left as a name once the extension is gone.
  const fs::path blank = program(" \t.sh");
  // A launcher of type Link opens an address and starts no program.
  const fs::path link =
      install(scratch.path() / "site.desktop", "[Desktop Entry]\nType=Link\nName=Site\n");
  for (const fs::path& picked : {notes, blank, link, scratch.path() / "missing"}) {
    auto added_app = add(picked);
    ASSERT_FALSE(added_app) << picked;
    EXPECT_EQ(added_app.error(), picked.string() +
                                     " isn't an app Tessarune can open. Choose a program or an "
                                     "application launcher (.desktop).");
  }
  // Cancelled, the list is not touched; a picker failure is answered as it is.
  auto cancelled = add_chosen_app(app, *prefs, std::optional<fs::path>());
  // Cancelling counts as success with a null answer, so callers must tell it from a list.
  ASSERT_TRUE(cancelled);
  EXPECT_TRUE(cancelled->json.is_null());
  auto broken = add_chosen_app(app, *prefs, fail("the chosen item isn't a file on this computer"));
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "the chosen item isn't a file on this computer");
  EXPECT_EQ(test::read_text(settings_path), file);
  EXPECT_EQ(changed_events(), 0u);
}

TEST_F(SendList, SetSendPasteStoresAndAnnouncesTheValue) {
  load();
  auto reply = call("set_send_paste", R"({"enabled":true})");
  ASSERT_TRUE(reply.ok) << reply.failure;
  EXPECT_EQ(reply.value, true);
  EXPECT_TRUE(on_disk().send_paste);
  // Asserted rather than expected, because back() on an empty event list is undefined.
  ASSERT_EQ(changed_events(), 1u);
  EXPECT_EQ(app.events().back().label, "*");
  EXPECT_EQ(app.events().back().payload["sendPaste"], true);
  EXPECT_EQ(call("set_send_paste", R"({"enabled":"yes"})").failure,
            "invalid args `enabled` for command `set_send_paste`: invalid type: string \"yes\", "
            "expected a boolean");
}

TEST_F(SendList, FailuresToSaveOrLockChangeNothing) {
  load({builtin("claude")});
  // A settings file that cannot be written: its folder becomes a file's name.
  fs::remove(settings_path);
  // A folder with something in it cannot be replaced by a file, not even by renaming one over it,
  // so saving must fail.
  fs::create_directories(settings_path / "blocker");
  auto unsaved = call("restore_send_apps");
  EXPECT_FALSE(unsaved.ok);
  EXPECT_EQ(unsaved.failure.rfind("Couldn't save settings: ", 0), 0u) << unsaved.failure;
  // The list in memory must not run ahead of the file: codex and the others are not filled in
  // after the failed save.
  EXPECT_EQ(describe(prefs->current()->send_apps), (Ids{"claude"}));
  EXPECT_EQ(
      call("set_send_paste", R"({"enabled":true})").failure.rfind("Couldn't save settings: ", 0),
      0u);
  EXPECT_FALSE(prefs->current()->send_paste);

  // The settings file still cannot be written, so getting the lock's message shows that the lock
  // is taken before any saving starts.
  break_settings_lock();
  EXPECT_EQ(call("set_send_list", R"({"placements":[]})").failure,
            "poisoned lock: another task failed inside");
  EXPECT_EQ(call("set_send_paste", R"({"enabled":false})").failure,
            "poisoned lock: another task failed inside");
  // Counts over the whole test: neither the failed saves nor the refused locks announced a change.
  EXPECT_EQ(changed_events(), 0u);
  // Reading still answers: the list of a broken lock is the built-ins.
  auto list = call("send_list");
  ASSERT_TRUE(list.ok);
  EXPECT_EQ(list.value["apps"].size(), 4u);
}

}  // namespace
}  // namespace tr::delivery
