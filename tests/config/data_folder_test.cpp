/*
 * Checks where the application keeps its data, which depends on environment variables and on an
 * optional settings file path. Each test sets XDG_DATA_HOME and HOME through a ScopedEnv before it
 * asks for the folder. A settings path that has a folder part wins over both variables.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "config/data_folder.h"
#include "support/data_home_cases.h"
#include "support/test_support.h"

namespace tr::config {
namespace {

using std::filesystem::path;
using test::describe;
using test::kEnvCases;

TEST(AppDataFolder, FollowsTheXdgDataHome) {
  for (const auto& c : kEnvCases) {
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", c.xdg_data_home);
    env.set("HOME", c.home);
    const auto folder = app_data_folder();
    // A case without an expected folder must give the full error text, compared word for word.
    if (c.expected_data_home) {
      ASSERT_TRUE(folder) << describe(c) << ": " << folder.error();
      EXPECT_EQ(*folder, *c.expected_data_home / "com.dravel.tessarune") << describe(c);
    } else {
      ASSERT_FALSE(folder) << describe(c) << ": " << folder->string();
      EXPECT_EQ(folder.error(),
                "Couldn't find this app's data folder. Restart Tessarune and try again.");
    }
  }
}

TEST(AppDataFolder, PrefersTheSettingsFilesFolder) {
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  EXPECT_EQ(app_data_folder(path("/etc/custom/settings.json")), path("/etc/custom"));
  // A bare file name has no folder of its own: the usual folder (here none) decides.
  EXPECT_FALSE(app_data_folder(path("settings.json")));
  // With HOME set, the same bare name now leads to the default place under .local/share.
  env.set("HOME", "/home/u");
  EXPECT_EQ(app_data_folder(path("settings.json")),
            path("/home/u/.local/share/com.dravel.tessarune"));
}

}  // namespace
}  // namespace tr::config
