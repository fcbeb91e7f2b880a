/*
 * Checks the text side of a desktop entry used for autostart: writing a program path into an Exec
 * value, reading it back, and parsing a whole entry. Quoting and reading are tested as inverses
 * over one table, so a change to the escaping on one side has to be matched on the other. Parsing
 * must cope with entries written by others, including unquoted commands, extra groups, localized
 * keys and CRLF line ends. Paths that aren't valid UTF-8 are made printable separately.
 */
#include "settings/desktop_entry.h"

#include <gtest/gtest.h>

namespace tr::settings {
namespace {

// Traced for /a"b: argument quoting turns the quote into \" and the string-value pass doubles that
// backslash, giving \\" in the file. A backslash in the path goes through both passes, so one
// becomes two and then four.
TEST(DesktopEntry, ExecQuotesThePathAndEscapesByBothRules) {
  // Arguments are quoted with `"`, `` ` ``, `$`, `\` escaped and `%` doubled; the string-value
  // escapes then double every backslash and spell out line breaks and tabs.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"/usr/bin/tessarune", R"("/usr/bin/tessarune")"},
      {"/opt/My Apps/tessarune", R"("/opt/My Apps/tessarune")"},
      {R"(/a"b)", R"("/a\\"b")"},
      {"/a`b$c", R"("/a\\`b\\$c")"},
      {R"(/a\b)", R"("/a\\\\b")"},
      {"/100%/t", R"("/100%%/t")"},
      {"/a\nb\tc", R"("/a\nb\tc")"},
  };
  for (const auto& [path, exec] : table) {
    EXPECT_EQ(quote_exec_argument(path), exec) << path;
    EXPECT_EQ(exec_program(exec), path) << exec;
  }
}

TEST(DesktopEntry, TheWholeFileNamesTheProgramAndIsEnabled) {
  EXPECT_EQ(autostart_entry_text("Tessarune", "/home/u/bin/tessarune"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Tessarune\n"
            "Exec=\"/home/u/bin/tessarune\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

TEST(DesktopEntry, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  EXPECT_EQ(path_text_lossy("/tmp/caf\xC3\xA9/x"), "/tmp/caf\xC3\xA9/x");
  // FF can't start a sequence, and C3 needs a continuation byte but meets a slash. Each becomes
  // one U+FFFD, and the slash is kept.
  EXPECT_EQ(path_text_lossy("/tmp/\xFF\xC3/x"), "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD/x");
  // ED A0 80 would encode a surrogate, which UTF-8 forbids, so each of its three bytes is replaced
  // on its own.
  EXPECT_EQ(path_text_lossy("/tmp/\xED\xA0\x80"), "/tmp/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(DesktopEntry, ExecReadsAnUnquotedFirstWordAndRefusesAnOpenQuote) {
  EXPECT_EQ(exec_program("/usr/bin/tool --flag %U"), "/usr/bin/tool");
  EXPECT_EQ(exec_program("  \"/a b/c\" --x"), "/a b/c");
  EXPECT_EQ(exec_program(R"(/path\swith\sspace arg)"), "/path");  // \s is a blank once unescaped
  EXPECT_EQ(exec_program("\"/never/closed"), std::nullopt);
  EXPECT_EQ(exec_program(""), std::nullopt);
  EXPECT_EQ(exec_program("\"\""), std::nullopt);
}

TEST(DesktopEntry, ParsingReadsOnlyTheDesktopEntryGroup) {
  struct Case {
    std::string text;
    bool has_group, hidden, disabled;
    std::optional<std::string> program;
  };
  // Keys count only inside [Desktop Entry], whether another group comes before or after it. Blanks
  // around the key and value are dropped, Exec[de] doesn't stand in for Exec, and a line without
  // "=" is skipped without spoiling the rest.
  const std::vector<Case> table = {
      {"[Desktop Entry]\nExec=\"/bin/t\"\n", true, false, false, "/bin/t"},
      {"# c\n[Desktop Entry]\nHidden=true\nExec=/bin/t\n", true, true, false, "/bin/t"},
      {"[Desktop Entry]\nX-GNOME-Autostart-enabled=false\nExec=/bin/t\n", true, false, true,
       "/bin/t"},
      {"[Desktop Entry]\nHidden=false\nX-GNOME-Autostart-enabled=true\n", true, false, false,
       std::nullopt},
      {"[Desktop Action x]\nExec=/bin/other\n[Desktop Entry]\nExec = /bin/t \n", true, false,
       false, "/bin/t"},
      {"[Desktop Entry]\nExec=/bin/t\n[Desktop Action x]\nHidden=true\nExec=/bin/other\n", true,
       false, false, "/bin/t"},
      {"Exec=/bin/t\n", false, false, false, std::nullopt},
      {"[Desktop Entry]\r\nExec[de]=/bin/de\r\nExec=/bin/t\r\nbroken line\r\n", true, false,
       false, "/bin/t"},
  };
  for (const auto& c : table) {
    const AutostartEntry entry = parse_autostart_entry(c.text);
    EXPECT_EQ(entry.has_group, c.has_group) << c.text;
    EXPECT_EQ(entry.hidden, c.hidden) << c.text;
    EXPECT_EQ(entry.disabled, c.disabled) << c.text;
    EXPECT_EQ(entry.program, c.program) << c.text;
  }
}

}  // namespace
}  // namespace tr::settings
