/*
 * Checks that a command table aborts on a name it already holds and on an add after freezing, and
 * that lookup tells names apart by every byte. Each handler answers with its own name, so a reply
 * shows which one ran. The lookup test follows the order the table needs: add the names, freeze,
 * then call through the fake app.
 */
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "shell/command_table.h"
#include "support/fake_app.h"

namespace tr::shell {
namespace {

// A handler that answers the name it was added under.
Handler answers(std::string name) {
  return [name](App&, Invoke&) -> Result<Answer> { return Answer::of(name); };
}

TEST(CommandTableDeathTest, ANameAddedTwiceOrAnAddAfterFreezingAborts) {
  // This style runs the test binary afresh for each death check instead of carrying on in a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void(CommandTable&)> build;
    const char* message;
  };
  const Case cases[] = {
      {"the same name twice",
       [](CommandTable& t) {
         t.add("ping", Runs::Main, answers("ping"));
         t.add("ping", Runs::Main, answers("ping"));
       },
       "command table: cannot add ping"},
      {"the same name in another place",
       [](CommandTable& t) {
         t.add("ping", Runs::Main, answers("ping"));
         t.add("pong", Runs::Async, answers("pong"));
         // The place to run differs here, and "pong" sits in between, yet the name alone makes it
         // a duplicate.
         t.add("ping", Runs::Blocking, answers("ping"));
       },
       "command table: cannot add ping"},
      {"a new name once frozen",
       [](CommandTable& t) {
         t.add("ping", Runs::Main, answers("ping"));
         t.freeze();
         // "pong" is new, so only the freeze can make this add abort.
         t.add("pong", Runs::Main, answers("pong"));
       },
       "command table: cannot add pong"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is built inside the statement, so the abort ends the child process and the loop
    // goes on to the next case. The message is matched as a pattern against the child's error
    // output.
    EXPECT_DEATH(
        {
          CommandTable table;
          c.build(table);
        },
        c.message);
  }
}

TEST(CommandTable, NamesThatDifferInAnyByteAreDifferentCommands) {
  // Names are compared byte for byte: none of these is a duplicate of another, and each reaches
  // its own handler.
  const std::string names[] = {"ping", "Ping", "ping ", "pin"};
  CommandTable table;
  for (const auto& name : names) table.add(name, Runs::Main, answers(name));
  table.freeze();

  test::FakeApp app;
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(table.contains(name));
    auto answer = app.call(table, name);
    ASSERT_TRUE(answer.has_value()) << answer.error();
    EXPECT_EQ(answer->json, name);
  }
  EXPECT_FALSE(table.contains("pingg"));
  EXPECT_FALSE(app.call(table, "PING").has_value());
}

}  // namespace
}  // namespace tr::shell
