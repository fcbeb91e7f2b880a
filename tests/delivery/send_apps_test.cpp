/*
 * Checks how stored Send-to entries become the apps a user can pick. normalise_send_apps turns the
 * stored list into a working list, resolve_send_app finds the name, monogram and launch path of
 * one entry, and the send_apps command combines the two into JSON for the menu. Launcher files go
 * into private user and shared application folders before anything is resolved, so the results
 * depend on what a test has installed. Tests of the command also need load() first, because it
 * reads the managed settings.
 */
#include "delivery/send_apps.h"

#include <gtest/gtest.h>

#include "platform/installed_apps.h"
#include "send_fixture.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;
using settings::SendEntry;

// Reduces a list to its ids, so that a comparison covers membership and order but not the flags.
std::vector<std::string> ids(const std::vector<SendEntry>& list) {
  std::vector<std::string> out;
  for (const auto& e : list) out.push_back(e.id);
  return out;
}

class SendApps : public test::SendFixture {};

TEST_F(SendApps, TheWorkingListHoldsEveryBuiltInOnceAndDropsWhatItCannotUse) {
  EXPECT_EQ(ids(normalise_send_apps({})),
            (std::vector<std::string>{"claude", "chatgpt", "codex", "cursor"}));
  for (const auto& e : normalise_send_apps({})) {
    EXPECT_FALSE(e.hidden);
    EXPECT_FALSE(e.removed);
  }

  // The input mixes entries to keep and to drop: an unknown built-in, a custom entry without a
  // path, and a second cursor with other flags. Stored order is kept, and the built-ins not
  // mentioned, chatgpt and codex, are added at the end.
  SendEntry cursor = builtin("cursor", true);
  SendEntry pathless;
  pathless.id = "custom-2";
  pathless.name = "Nothing";
  SendEntry claude = builtin("claude");
  claude.name = "Some other name";  // kept as stored, ignored by the resolution
  const auto working =
      normalise_send_apps({cursor, builtin("foo"), pathless, claude, builtin("cursor", false, true),
                           added("custom-", "Bare", "/x"), added("custom-7", "Tool", "/opt/tool")});
  EXPECT_EQ(ids(working), (std::vector<std::string>{"cursor", "claude", "custom-", "custom-7",
                                                    "chatgpt", "codex"}));
  EXPECT_EQ(working[0], cursor);  // the first cursor wins, unchanged
  EXPECT_EQ(working[1], claude);
  EXPECT_EQ(resolve_send_app(claude).name, "Claude");
  EXPECT_EQ(resolve_send_app(claude).monogram, "C");
}

// a/b/c is three folders down and still searched, and the match ignores letter case. The display
// name "Chat assistant" keeps the second entry from being found by name instead.
TEST_F(SendApps, BuiltInsAreFoundByTheirLauncherFileUpToThreeFoldersDeep) {
  install(user_apps / "a" / "b" / "c" / "Claude.DESKTOP", entry("Claude"));
  install(shared_apps / "a" / "b" / "c" / "d" / "chatgpt.desktop", entry("Chat assistant"));
  EXPECT_EQ(resolve_send_app(builtin("claude")).launch_path,
            user_apps / "a" / "b" / "c" / "Claude.DESKTOP");
  // Four levels down is too deep for the file search (its display name is another).
  EXPECT_EQ(resolve_send_app(builtin("chatgpt")).launch_path, std::nullopt);
}

TEST_F(SendApps, TheUsersFolderWinsAndALauncherFileWinsOverADisplayName) {
  install(shared_apps / "cursor.desktop", entry("Cursor"));
  const fs::path mine = install(user_apps / "tools" / "cursor.desktop", entry("Cursor"));
  // Codex is set up so that the two rules compete: the user's folder has only a display name
  // match, while the shared folder has the launcher file. The file wins.
  install(user_apps / "aaa-codex-app.desktop", entry("Codex"));
  const fs::path codex_file = install(shared_apps / "codex.desktop", entry("Codex"));
  EXPECT_EQ(resolve_send_app(builtin("cursor")).launch_path, mine);
  EXPECT_EQ(resolve_send_app(builtin("codex")).launch_path, codex_file);
}

// Cursor matches despite its capitals, but "Cursor AI" is a different name. The other entries
// carry the right name and are still rejected: a missing TryExec program, NoDisplay, or a type
// other than Application.
TEST_F(SendApps, ADisplayNameMatchesOnlyWhenItIsTheSameNameAndTheEntryIsInstalled) {
  const fs::path upper = install(shared_apps / "vendor-thing.desktop", entry("CURSOR"));
  install(shared_apps / "cursor-ai.desktop", entry("Cursor AI"));
  install(shared_apps / "old-claude.desktop",
          entry("Claude", "TryExec=/nonexistent/claude-binary\n"));
  install(shared_apps / "claude-menu.desktop", entry("Claude", "NoDisplay=true\n"));
  install(shared_apps / "chatgpt-web.desktop", "[Desktop Entry]\nType=Link\nName=ChatGPT\nURL=x\n");
  // The user's entry of the same desktop id hides the system one.
  install(shared_apps / "codex-desk.desktop", entry("Codex"));
  // Hidden=true counts as deleted, so this entry does not start anything itself and also blocks
  // the shared one.
  install(user_apps / "codex-desk.desktop", entry("Codex", "Hidden=true\n"));
  // A launcher file that cannot start is passed over.
  install(user_apps / "chatgpt.desktop", "[Desktop Entry]\nType=Application\nName=ChatGPT\n");

  EXPECT_EQ(resolve_send_app(builtin("cursor")).launch_path, upper);
  EXPECT_EQ(resolve_send_app(builtin("claude")).launch_path, std::nullopt);
  EXPECT_EQ(resolve_send_app(builtin("chatgpt")).launch_path, std::nullopt);
  EXPECT_EQ(resolve_send_app(builtin("codex")).launch_path, std::nullopt);
}

TEST_F(SendApps, UserAddedAppsAreInstalledWhileTheirFileExists) {
  const fs::path tool = install(scratch.path() / "bin" / "tool", "#!/bin/sh\n");
  const auto present = resolve_send_app(added("custom-1", "My Tool", tool));
  EXPECT_EQ(present.name, "My Tool");
  EXPECT_EQ(present.monogram, "M");
  EXPECT_EQ(present.launch_path, tool);
  SendEntry nameless = added("custom-2", "", scratch.path() / "gone");
  // Takes the name away altogether instead of leaving it empty; the fallback is "App", which also
  // supplies the monogram.
  nameless.name.reset();
  const auto gone = resolve_send_app(nameless);
  EXPECT_EQ(gone.name, "App");
  EXPECT_EQ(gone.monogram, "A");
  EXPECT_EQ(gone.launch_path, std::nullopt);
}

TEST_F(SendApps, TheSendMenuShowsInstalledShownAppsWithDistinctMonograms) {
  install(shared_apps / "claude.desktop", entry("Claude"));
  install(shared_apps / "cursor.desktop", entry("Cursor"));
  install(shared_apps / "codex.desktop", entry("Codex"));
  const fs::path chrome = install(scratch.path() / "chrome", "x");
  const fs::path symbols = install(scratch.path() / "symbols", "x");
  // Codex is hidden, cursor is removed and the program of custom-2 does not exist, so three of the
  // five stored entries drop out. Claude is not stored and comes last as an added built-in.
  load({added("custom-1", "Chrome", chrome), builtin("codex", true), builtin("cursor", false, true),
        added("custom-2", "Deleted", scratch.path() / "deleted"),
        added("custom-3", "++", symbols)});
  auto reply = call("send_apps");
  ASSERT_TRUE(reply.ok) << reply.failure;
  // Chrome and Claude would both get "C", so Chrome takes two letters and Claude keeps its own. A
  // name without letters, "++", gets a dot. Comparing the whole text also fixes the order of the
  // keys.
  EXPECT_EQ(
      reply.text,
      R"([{"id":"custom-1","name":"Chrome","monogram":"Ch"},{"id":"custom-3","name":"++","monogram":"·"},)"
      R"({"id":"claude","name":"Claude","monogram":"C"}])");
  // The deleted program stays in the working list.
  EXPECT_EQ(ids(normalise_send_apps(prefs->current()->send_apps))[3], "custom-2");
}

TEST_F(SendApps, WithABrokenSettingsLockTheInstalledBuiltInsAreShown) {
  install(shared_apps / "codex.desktop", entry("Codex"));
  // Codex is stored as hidden, so its appearance below shows that the stored list was not used
  // once the lock is broken.
  load({builtin("codex", true)});
  break_settings_lock();
  auto reply = call("send_apps");
  ASSERT_TRUE(reply.ok) << reply.failure;
  EXPECT_EQ(reply.text, R"([{"id":"codex","name":"Codex","monogram":"X"}])");
}

// load() is never called here, so no settings holder is managed.
TEST_F(SendApps, WithoutSettingsTheCommandFails) {
  EXPECT_EQ(call("send_apps").failure, "Settings aren't loaded yet.");
}

}  // namespace
}  // namespace tr::delivery
