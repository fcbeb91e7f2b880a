/*
 * Exercises the autostart entry that launches the program at login, using real files under a
 * scratch config home. The fixture redirects XDG_CONFIG_HOME and creates an executable stub, so
 * each item made from a program path resolves to an entry file inside the scratch folder. Tests
 * change that file through the library or by hand, then compare its text and the state read back
 * from it. The last test goes through the command table, where the entry names the running test
 * binary instead of the stub.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "settings/desktop_entry.h"
#include "settings/login_item.h"
#include "settings/login_item_commands.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::settings {
namespace {

namespace fs = std::filesystem;

class LoginItemTest : public testing::Test {
 protected:
  // The variable must be set before an item is made, because the item's file path is worked out
  // from it.
  LoginItemTest() {
    env.set("XDG_CONFIG_HOME", (folder.path() / "config").string());
    program = make_program("bin/tessarune");
  }

  // The execute bit matters here: an entry counts as on only if its Exec names a file that can be
  // run, so a stub without it would turn the positive cases off.
  fs::path make_program(const std::string& relative) {
    const fs::path path = folder.path() / relative;
    fs::create_directories(path.parent_path());
    test::write_text(path, "#!/bin/sh\n");
    ::chmod(path.c_str(), 0755);
    return path;
  }
  LoginItem item_for(const fs::path& path) { return login_item_for(path).value(); }
  fs::path entry_file() { return folder.path() / "config" / "autostart" / kLoginItemFileName; }
  // Iterating throws if the autostart folder does not exist, so call this after an entry has been
  // written. The order of names is unspecified, which does not matter while one name is expected.
  std::vector<std::string> autostart_files() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(entry_file().parent_path()))
      names.push_back(e.path().filename().string());
    return names;
  }

  test::ScratchFolder folder;
  test::ScopedEnv env;
  fs::path program;
};

TEST_F(LoginItemTest, TheEntryLivesInTheAutostartFolderOfTheConfigHome) {
  EXPECT_EQ(item_for(program).file, entry_file());
  EXPECT_EQ(item_for(program).name, "Tessarune");

  // A config home that is not an absolute path is ignored for ~/.config.
  env.set("XDG_CONFIG_HOME", "relative/config");
  // HOME moves into the scratch folder too, so the fallback path is known and does not depend on
  // who runs the test.
  env.set("HOME", (folder.path() / "home").string());
  EXPECT_EQ(autostart_folder().value(), folder.path() / "home" / ".config" / "autostart");
  env.set("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(autostart_folder().value(), folder.path() / "home" / ".config" / "autostart");
}

TEST_F(LoginItemTest, WritingCreatesTheFolderAndLeavesOnlyTheEntry) {
  const LoginItem item = item_for(program);
  EXPECT_EQ(login_item_enabled(item), false);  // no folder, no file
  ASSERT_TRUE(write_login_item(item).has_value());
  // The whole text is compared, so the order of the keys, the quotes around the program path and
  // the final newline are all part of the check.
  EXPECT_EQ(test::read_text(entry_file()),
            "[Desktop Entry]\nType=Application\nName=Tessarune\nExec=\"" + program.string() +
                "\"\nTerminal=false\nX-GNOME-Autostart-enabled=true\n");
  EXPECT_EQ(login_item_enabled(item), true);

  // Writing again replaces the file whole; no temporary file stays behind.
  test::write_text(entry_file(), "[Desktop Entry]\nHidden=true\nExec=/old/place\n");
  ASSERT_TRUE(write_login_item(item).has_value());
  // An exact list of names would show a leftover temporary file, which checking the entry alone
  // would miss.
  EXPECT_EQ(autostart_files(), std::vector<std::string>{kLoginItemFileName});
  EXPECT_EQ(login_item_enabled(item), true);

  ASSERT_TRUE(remove_login_item(item).has_value());
  EXPECT_FALSE(fs::exists(entry_file()));
  EXPECT_EQ(login_item_enabled(item), false);
  EXPECT_TRUE(remove_login_item(item).has_value()) << "removing a missing entry succeeds";
}

TEST_F(LoginItemTest, OnOnlyWhenPresentEnabledAndNamingAnExecutableThatExists) {
  const LoginItem item = item_for(program);
  const fs::path plain = folder.path() / "plain-file";
  test::write_text(plain, "not a program");
  ::chmod(plain.c_str(), 0644);
  const std::string exec = "Exec=\"" + program.string() + "\"\n";
  // Each false row breaks one condition of the first row. The item's own program exists
  // throughout, so the false rows also show that the answer depends on the file's Exec line and
  // not on the item.
  const std::vector<std::pair<std::string, bool>> table = {
      {"[Desktop Entry]\n" + exec, true},
      {"[Desktop Entry]\nHidden=true\n" + exec, false},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n" + exec, false},
      {"[Desktop Entry]\nExec=\"" + (folder.path() / "gone").string() + "\"\n", false},
      {"[Desktop Entry]\nExec=\"" + plain.string() + "\"\n", false},
      {"[Desktop Entry]\nExec=\"" + folder.path().string() + "\"\n", false},  // a folder
      {"[Desktop Entry]\nExec=relative/tessarune\n", false},
      {"[Desktop Entry]\nName=Tessarune\n", false},
      {exec, false},  // no group
  };
  fs::create_directories(entry_file().parent_path());
  for (const auto& [text, on] : table) {
    test::write_text(entry_file(), text);
    EXPECT_EQ(login_item_enabled(item), on) << text;
  }
}

TEST_F(LoginItemTest, AnEntryThatCannotBeReadFailsWithTheLaunchAtLoginSentence) {
  // A folder at this path makes reading fail even for root, which removed permissions would not
  // do.
  fs::create_directories(entry_file());  // a folder where the file should be
  const LoginItem item = item_for(program);
  auto state = login_item_enabled(item);
  // An entry that cannot be read is an error, unlike a missing one, which simply answers false.
  ASSERT_FALSE(state.has_value());
  EXPECT_EQ(state.error(), "Couldn't change launch at login: Is a directory (" +
                               entry_file().string() + ")");
  auto written = write_login_item(item);
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error().rfind("Couldn't change launch at login: ", 0), 0u) << written.error();
  // The folder is empty, so a plain filesystem remove would delete it and succeed; the failure
  // shows that a folder is not taken for an entry.
  EXPECT_FALSE(remove_login_item(item).has_value());
}

TEST_F(LoginItemTest, RefreshRewritesAnEnabledEntryForTheMovedProgramOnly) {
  ASSERT_TRUE(write_login_item(item_for(program)).has_value());
  fs::remove(program);  // the program moved: the old entry now names nothing
  const fs::path moved = make_program("elsewhere/tessarune");
  // Both items share one entry file. It still names the old path, which is gone, so the state is
  // off even though nobody turned it off.
  EXPECT_EQ(login_item_enabled(item_for(moved)), false);

  // The refresh has to act although login_item_enabled has just answered false, so that answer
  // alone cannot decide whether an entry is rewritten.
  refresh_login_item(moved);
  EXPECT_EQ(parse_autostart_entry(test::read_text(entry_file())).program, moved.string());
  EXPECT_EQ(login_item_enabled(item_for(moved)), true);

  // An entry the user turned off, or none at all, is left as it is.
  const std::string off = "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=/old\n";
  // Exec differs from the moved program, so a refresh that ignored the flag would show up as
  // changed text.
  test::write_text(entry_file(), off);
  refresh_login_item(moved);
  EXPECT_EQ(test::read_text(entry_file()), off);
  fs::remove(entry_file());
  refresh_login_item(moved);
  EXPECT_FALSE(fs::exists(entry_file()));
}

TEST_F(LoginItemTest, CommandsSwitchTheEntryOfTheRunningProgramAndAnswerTheStateReadBack) {
  shell::CommandTable table;
  register_login_item_commands(table);
  test::FakeApp app;
  EXPECT_EQ(test::call(table, app, "get_launch_at_login").value, false);
  auto on = test::call(table, app, "set_launch_at_login", R"({"enabled": true})");
  ASSERT_TRUE(on.ok) << on.failure;
  EXPECT_EQ(on.value, true);
  const auto entry = parse_autostart_entry(test::read_text(entry_file()));
  // The command takes no path. It writes the running executable, which in this process is the test
  // binary that /proc/self/exe points to.
  EXPECT_EQ(entry.program, fs::read_symlink("/proc/self/exe").string());
  EXPECT_EQ(test::call(table, app, "get_launch_at_login").value, true);

  auto off = test::call(table, app, "set_launch_at_login", R"({"enabled": false})");
  EXPECT_EQ(off.value, false);
  EXPECT_FALSE(fs::exists(entry_file()));
  EXPECT_EQ(test::call(table, app, "set_launch_at_login", R"({"enabled": "yes"})").failure.rfind(
                "invalid args `enabled` for command `set_launch_at_login`", 0),
            0u);

  // The entry was removed by the switch to off above, so its path is free for a folder that makes
  // the read fail.
  fs::create_directories(entry_file());
  EXPECT_EQ(test::call(table, app, "get_launch_at_login").failure,
            "Couldn't change launch at login: Is a directory (" + entry_file().string() + ")");
}

}  // namespace
}  // namespace tr::settings
