#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ai/mcp_handlers.h"
#include "config/data_folder.h"
#include "support/test_support.h"

namespace tr::config {
namespace {

using std::filesystem::path;

struct EnvCase {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<path> expected_data_home;  // nothing: no folder can be found
};

const std::vector<EnvCase> kEnvCases = {
    {"/data/x", "/home/u", path("/data/x")},
    {std::nullopt, "/home/u", path("/home/u/.local/share")},
    {"relative/data", "/home/u", path("/home/u/.local/share")},  // relative values are ignored
    {"", "/home/u", path("/home/u/.local/share")},
    {"/data/x", std::nullopt, path("/data/x")},
    {std::nullopt, std::nullopt, std::nullopt},
    {"relative", "also-relative", std::nullopt},
    {"", "", std::nullopt},
};

std::string describe(const EnvCase& c) {
  return "XDG_DATA_HOME=" + c.xdg_data_home.value_or("<unset>") +
         " HOME=" + c.home.value_or("<unset>");
}

TEST(AppDataFolder, FollowsTheXdgDataHome) {
  for (const auto& c : kEnvCases) {
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", c.xdg_data_home);
    env.set("HOME", c.home);
    const auto folder = app_data_folder();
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
  env.set("HOME", "/home/u");
  EXPECT_EQ(app_data_folder(path("settings.json")),
            path("/home/u/.local/share/com.dravel.tessarune"));
}

TEST(AgentsFolder, LiesUnderTheDataFolder) {
  for (const auto& c : kEnvCases) {
    test::ScopedEnv env;
    env.set("XDG_DATA_HOME", c.xdg_data_home);
    env.set("HOME", c.home);
    const auto folder = ai::agents_folder();
    if (c.expected_data_home) {
      ASSERT_TRUE(folder) << describe(c) << ": " << folder.error();
      EXPECT_EQ(*folder, *c.expected_data_home / "com.dravel.tessarune" / "agents") << describe(c);
    } else {
      ASSERT_FALSE(folder) << describe(c);
      EXPECT_EQ(folder.error(), "Couldn't find a folder for agent screenshots.");
    }
  }
}

}  // namespace
}  // namespace tr::config
