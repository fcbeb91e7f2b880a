/*
 * Desktop entry text goes through parse_desktop_entry, and the parsed entry then through
 * exec_arguments or is_launchable. Faults in the file's structure, its keys or its value escapes
 * come from the parser; faults in the quoting or field codes of the Exec line appear only when
 * exec_arguments builds the argument vector. Tables pair each input with its exact result or error
 * sentence.
 */
#include "platform/linux/xdg_desktop_entry.h"

#include <gtest/gtest.h>

namespace tr::platform {
namespace {

// The Exec text goes in as it is, so it still passes the value unescaping of the parser. Name and
// Icon are there for %c and %i to expand to.
std::string entry_with_exec(const std::string& exec) {
  return "[Desktop Entry]\nType=Application\nName=My App\nIcon=my-icon\nExec=" + exec + "\n";
}

TEST(DesktopEntry, ExecLinesBecomeArgumentVectorsWithoutFiles) {
  struct Case {
    std::string exec;
    std::vector<std::string> argv;
  };
  // Escapes are undone twice, first for the value and then inside the quotes: the file's \\$HOME
  // becomes \$HOME and then a literal $HOME. File codes vanish when they stand alone but leave
  // "--open=" when they end an argument, and %i turns into two arguments. An empty quoted argument
  // is kept.
  const Case cases[] = {
      {"myapp", {"myapp"}},
      {"\"/opt/my app/run\" --new-window %U", {"/opt/my app/run", "--new-window"}},
      {"myapp %f %F %u %U", {"myapp"}},
      {"myapp --open=%u", {"myapp", "--open="}},
      {"myapp %i --title %c", {"myapp", "--icon", "my-icon", "--title", "My App"}},
      {"myapp --from %k", {"myapp", "--from", "/apps/my.desktop"}},
      {"myapp 100%%", {"myapp", "100%"}},
      {"myapp %d %D %n %N %v %m", {"myapp"}},
      {"myapp \"\"", {"myapp", ""}},
      {"sh -c \"echo \\\\$HOME \\\\\"x\\\\\"\"", {"sh", "-c", "echo $HOME \"x\""}},
      {"  myapp\\tone  two ", {"myapp", "one", "two"}},
  };
  for (const auto& c : cases) {
    auto entry = parse_desktop_entry(entry_with_exec(c.exec));
    ASSERT_TRUE(entry) << c.exec << ": " << entry.error();
    // The path is what %k expands to.
    auto argv = exec_arguments(*entry, "/apps/my.desktop");
    ASSERT_TRUE(argv) << c.exec << ": " << argv.error();
    EXPECT_EQ(*argv, c.argv) << c.exec;
  }
}

TEST(DesktopEntry, BrokenExecLinesFailWithTheirFault) {
  struct Case {
    std::string exec;
    std::string failure;
  };
  // %F may stand for several files and so cannot be part of one argument, unlike %u above. A line
  // with just "%f" has nothing left once the code is dropped, so it fails like an empty one.
  const Case cases[] = {
      {"myapp \"open", "the Exec line has a quote that is never closed"},
      {"myapp ~/file", "the Exec line has an unquoted ~"},
      {"myapp a|b", "the Exec line has an unquoted |"},
      {"myapp %x", "the Exec line has an unknown field code %x"},
      {"myapp 5%", "the Exec line ends with a lone %"},
      {"myapp --files=%F", "the Exec line uses %F inside an argument"},
      {"%f", "the Exec line names no program"},
      {"", "the Exec line names no program"},
  };
  for (const auto& c : cases) {
    auto entry = parse_desktop_entry(entry_with_exec(c.exec));
    // The parser accepts these entries; the fault has to come from exec_arguments.
    ASSERT_TRUE(entry) << c.exec;
    auto argv = exec_arguments(*entry, "/apps/my.desktop");
    ASSERT_FALSE(argv) << c.exec;
    EXPECT_EQ(argv.error(), c.failure) << c.exec;
  }
}

TEST(DesktopEntry, ReadsOnlyTheDesktopEntryGroupAndItsUnlocalisedKeys) {
  // The text mixes both line endings, has blanks around an equals sign, and repeats Name and Exec
  // in a second group, which must not replace the first group's values or count as duplicates.
  auto entry = parse_desktop_entry(
      "# comment\n\n[Desktop Entry]\r\nType = Application\nName=Cursor\nName[de]=Kursor\n"
      "Exec=cursor %F\nTryExec=cursor\nPath=/tmp\nTerminal=false\nNoDisplay=true\n"
      "Keywords=a\\;b;\n[Desktop Action new]\nName=New Window\nExec=other\n");
  ASSERT_TRUE(entry) << entry.error();
  EXPECT_EQ(entry->type, "Application");
  EXPECT_EQ(entry->name, "Cursor");
  EXPECT_EQ(entry->exec, "cursor %F");
  EXPECT_EQ(entry->try_exec, "cursor");
  EXPECT_EQ(entry->work_dir, "/tmp");
  EXPECT_TRUE(entry->no_display);
  EXPECT_FALSE(entry->hidden);
  // NoDisplay does not stop an entry from being launched; Hidden does, as the checks at the end
  // show.
  EXPECT_TRUE(is_launchable(*entry));
  // In the file \s stands for a blank and a doubled backslash for one, so A\sB\\C reads as "A
  // B\C".
  EXPECT_EQ(parse_desktop_entry("[Desktop Entry]\nName=A\\sB\\\\C\n")->name, "A B\\C");

  struct Case {
    std::string text;
    std::string failure;
  };
  const Case broken[] = {
      {"[Other]\nName=x\n", "there is no [Desktop Entry] group"},
      {"Name=x\n[Desktop Entry]\n", "line 1 comes before any group"},
      {"[Desktop Entry]\njust words\n", "line 2 is not a key=value pair"},
      {"[Desktop Entry]\nName=a\nName=b\n", "the key Name is given twice"},
      {"[Desktop Entry]\nTerminal=yes\n", "Terminal must be true or false"},
      {"[Desktop Entry]\nExec=a\\qb\n", "the value of Exec has an unknown escape"},
      {"[Desktop Entry]\n[Desktop Entry]\n", "the [Desktop Entry] group is given twice"},
      {"[Desktop Entry\n", "line 1 is not a group header"},
  };
  for (const auto& c : broken) {
    auto parsed = parse_desktop_entry(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error(), c.failure) << c.text;
  }
  // Each of these three entries misses one condition: the type Application, not being hidden, and
  // having an Exec line.
  EXPECT_FALSE(is_launchable(*parse_desktop_entry("[Desktop Entry]\nType=Link\nExec=x\n")));
  EXPECT_FALSE(is_launchable(
      *parse_desktop_entry("[Desktop Entry]\nType=Application\nExec=x\nHidden=true\n")));
  EXPECT_FALSE(is_launchable(*parse_desktop_entry("[Desktop Entry]\nType=Application\n")));
}

}  // namespace
}  // namespace tr::platform
