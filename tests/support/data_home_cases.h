// The XDG_DATA_HOME and HOME values the data folder is found from, and the folder each gives:
// one table shared by the tests of every folder that lies under the data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tr::test {

using Path = std::filesystem::path;

struct EnvCase {
  std::optional<std::string> xdg_data_home;
  std::optional<std::string> home;
  std::optional<Path> expected_data_home;  // nothing: no folder can be found
};

inline const std::vector<EnvCase> kEnvCases = {
    {"/data/x", "/home/u", Path("/data/x")},
    {std::nullopt, "/home/u", Path("/home/u/.local/share")},
    {"relative/data", "/home/u", Path("/home/u/.local/share")},  // relative values are ignored
    {"", "/home/u", Path("/home/u/.local/share")},
    {"/data/x", std::nullopt, Path("/data/x")},
    {std::nullopt, std::nullopt, std::nullopt},
    {"relative", "also-relative", std::nullopt},
    {"", "", std::nullopt},
};

inline std::string describe(const EnvCase& c) {
  return "XDG_DATA_HOME=" + c.xdg_data_home.value_or("<unset>") +
         " HOME=" + c.home.value_or("<unset>");
}

}  // namespace tr::test
