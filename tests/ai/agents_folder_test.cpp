/*
 * Looks up the agents folder under each shared environment case and expects either the folder
 * below that case's data home or the fixed error text.
 */
#include <gtest/gtest.h>

#include "ai/mcp_handlers.h"
#include "support/data_home_cases.h"
#include "support/test_support.h"

namespace tr::ai {
namespace {

using test::describe;
using test::kEnvCases;

TEST(AgentsFolder, LiesUnderTheDataFolder) {
  for (const auto& c : kEnvCases) {
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", c.xdg_data_home);
    env.set("HOME", c.home);
    const auto folder = ai::agents_folder();
    if (c.expected_data_home) {
      // Checked first because the next line dereferences the result; a failure here ends the loop.
      ASSERT_TRUE(folder) << describe(c) << ": " << folder.error();
      EXPECT_EQ(*folder, *c.expected_data_home / "com.dravel.tessarune" / "agents") << describe(c);
    } else {
      ASSERT_FALSE(folder) << describe(c);
      EXPECT_EQ(folder.error(), "Couldn't find a folder for agent screenshots.");
    }
  }
}

}  // namespace
}  // namespace tr::ai
