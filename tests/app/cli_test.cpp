/*
 * Checks how command-line arguments become one action, mostly through a table of argument lists
 * and expected actions. The cases fix the precedence between options, the limits of a delay and
 * the fallbacks for bad values. The word lookup for capture modes and the search for a help
 * request are tested apart from the full parse.
 */
#include "app/cli.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tr::app {

// Readable failures: "DelayedCapture(window, 5)".
void PrintTo(const CliAction& action, std::ostream* out) {
  // GoogleTest finds this printer by argument-dependent lookup, so it stands in the namespace of
  // the action and outside the unnamed one below.
  std::visit(
      [out](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        // The branch is picked at compile time because only the two capture alternatives have a
        // mode to print. An alternative without a branch of its own prints as "None".
        if constexpr (std::is_same_v<T, CliAction::CaptureNow>)
          *out << "CaptureNow(" << settings::to_string(value.mode) << ")";
        else if constexpr (std::is_same_v<T, CliAction::DelayedCapture>)
          *out << "DelayedCapture(" << settings::to_string(value.mode) << ", " << value.seconds
               << ")";
        else if constexpr (std::is_same_v<T, CliAction::OpenSettings>) *out << "OpenSettings";
        else if constexpr (std::is_same_v<T, CliAction::Benchmark>) *out << "Benchmark";
        else if constexpr (std::is_same_v<T, CliAction::Mcp>) *out << "Mcp";
        else *out << "None";
      },
      action.value);
}

namespace {

using settings::CaptureMode;
using Args = std::vector<std::string>;

const CliAction kNone = CliAction::None{};
CliAction now(CaptureMode mode) { return CliAction::CaptureNow{mode}; }
CliAction delayed(CaptureMode mode, std::uint32_t seconds) {
  return CliAction::DelayedCapture{mode, seconds};
}

// The arguments come without the program's name, so an "mcp" at index 0 counts as first.
struct Case {
  Args args;
  CliAction expected;
};

// A repeated option replaces its earlier value, even with a fallback: "-c full -c" ends as Region,
// and "-d 5 -d x" has no delay left. A delay alone implies a Region capture. An unusable delay
// counts as none, so "-d x --settings" still opens the settings, while "-d 3 --settings" captures.
// Both --settings and --benchmark end the parse when they take effect, so whichever comes first
// wins.
TEST(ParseCli, ReadsTheGrammar) {
  // Delays are clamped to 1 through 60 seconds: "0" gives 1 and "600" gives 60. The number must
  // fit 32 bits before it is clamped, so 4294967295 becomes 60 but 4294967296 is no delay at all.
  // A leading plus, leading zeros and trailing lower-case "s" letters are accepted; a minus, a
  // space or a capital "S" is not.
  const std::vector<Case> cases = {
      {{}, kNone},
      // --capture and its value
      {{"--capture"}, now(CaptureMode::Region)},
      {{"-c", "bogus"}, now(CaptureMode::Region)},
      {{"--capture", "--delay", "5"}, delayed(CaptureMode::Region, 5)},
      {{"-c", "window"}, now(CaptureMode::Window)},
      {{"-c=WINDOW"}, now(CaptureMode::Window)},
      {{"--capture=Screen"}, now(CaptureMode::Full)},
      {{"--capture", "fullscreen"}, now(CaptureMode::Full)},
      {{"-c", "area"}, now(CaptureMode::Region)},
      {{"-c="}, now(CaptureMode::Region)},
      {{"-c", ""}, now(CaptureMode::Region)},
      {{"-c", "window", "-c", "full"}, now(CaptureMode::Full)},
      {{"-c", "full", "-c"}, now(CaptureMode::Region)},
      {{"--Capture", "full"}, kNone},
      {{"full"}, kNone},
      // --delay and its value
      {{"-d", "5s"}, delayed(CaptureMode::Region, 5)},
      {{"-d=5s"}, delayed(CaptureMode::Region, 5)},
      {{"--delay", "+5"}, delayed(CaptureMode::Region, 5)},
      {{"--delay=5ss"}, delayed(CaptureMode::Region, 5)},
      {{"-d=007"}, delayed(CaptureMode::Region, 7)},
      {{"-d", "0"}, delayed(CaptureMode::Region, 1)},
      {{"-d", "600"}, delayed(CaptureMode::Region, 60)},
      {{"-d", "60"}, delayed(CaptureMode::Region, 60)},
      {{"-d", "4294967295"}, delayed(CaptureMode::Region, 60)},
      {{"-d", "4294967296"}, kNone},
      {{"-d", "99999999999999999999999"}, kNone},
      {{"-d", "five"}, kNone},
      {{"-d", "-5"}, kNone},
      {{"-d=-5"}, kNone},
      {{"-d=-"}, kNone},
      {{"-d=+"}, kNone},
      {{"-d=s"}, kNone},
      {{"-d="}, kNone},
      {{"-d", ""}, kNone},
      {{"-d=5S"}, kNone},
      {{"-d", " 5"}, kNone},
      {{"-d=5=6"}, kNone},
      {{"-d"}, kNone},
      {{"-d", "5"}, delayed(CaptureMode::Region, 5)},
      {{"-d", "5", "-c", "window"}, delayed(CaptureMode::Window, 5)},
      {{"-c", "window", "-d", "5"}, delayed(CaptureMode::Window, 5)},
      {{"-d", "5", "-d", "x"}, kNone},
      {{"-d", "5", "-d"}, kNone},
      {{"-c", "window", "-d", "5", "-d"}, now(CaptureMode::Window)},
      {{"--delay=60s", "--capture=full"}, delayed(CaptureMode::Full, 60)},
      // --settings only before any capture or delay
      {{"--settings"}, CliAction::OpenSettings{}},
      {{"--settings=no"}, CliAction::OpenSettings{}},
      {{"--settings", "--capture", "full"}, CliAction::OpenSettings{}},
      {{"--capture", "full", "--settings"}, now(CaptureMode::Full)},
      {{"-d", "3", "--settings"}, delayed(CaptureMode::Region, 3)},
      {{"-d", "x", "--settings"}, CliAction::OpenSettings{}},
      // --benchmark ends the parse
      {{"--capture", "full", "--benchmark"}, CliAction::Benchmark{}},
      {{"--benchmark=0", "--settings"}, CliAction::Benchmark{}},
      {{"--settings", "--benchmark"}, CliAction::OpenSettings{}},
      // mcp only first
      {{"mcp"}, CliAction::Mcp{}},
      {{"--mcp"}, CliAction::Mcp{}},
      {{"mcp=1"}, CliAction::Mcp{}},
      {{"mcp", "--capture", "full"}, CliAction::Mcp{}},
      {{"--capture", "full", "mcp"}, now(CaptureMode::Full)},
      {{"-c", "mcp"}, now(CaptureMode::Region)},
      {{"MCP"}, kNone},
  };
  for (const auto& c : cases) {
    // The brackets keep an empty argument visible in a failure message, as in "[-c] [] ".
    std::string joined;
    for (const auto& arg : c.args) joined += "[" + arg + "] ";
    EXPECT_EQ(parse_cli(c.args), c.expected) << "arguments: " << joined;
  }
}

TEST(ParseCaptureMode, MapsTheKnownWords) {
  EXPECT_EQ(parse_capture_mode(std::nullopt), std::nullopt);
  EXPECT_EQ(parse_capture_mode(""), std::nullopt);
  // An unknown word gives no mode here; the fallback to Region belongs to the --capture option, as
  // "-c bogus" in the table above shows.
  EXPECT_EQ(parse_capture_mode("regions"), std::nullopt);
  EXPECT_EQ(parse_capture_mode("ReGiOn"), CaptureMode::Region);
  EXPECT_EQ(parse_capture_mode("AREA"), CaptureMode::Region);
  EXPECT_EQ(parse_capture_mode("window"), CaptureMode::Window);
  EXPECT_EQ(parse_capture_mode("full"), CaptureMode::Full);
  EXPECT_EQ(parse_capture_mode("FullScreen"), CaptureMode::Full);
  EXPECT_EQ(parse_capture_mode("screen"), CaptureMode::Full);
  // Only ASCII letters are folded: a dotless i is not an i.
  EXPECT_EQ(parse_capture_mode("w\xC4\xB1ndow"), std::nullopt);
}

TEST(AsksForHelp, MatchesOnlyTheExactWords) {
  EXPECT_TRUE(asks_for_help({"-h"}));
  EXPECT_TRUE(asks_for_help({"mcp", "--help"}));
  // The search ignores what an option would take as its value, so "-h" after "-d" still asks for
  // help.
  EXPECT_TRUE(asks_for_help({"-d", "-h"}));
  EXPECT_TRUE(asks_for_help({"--capture", "full", "--help"}));
  EXPECT_FALSE(asks_for_help({}));
  EXPECT_FALSE(asks_for_help({"--help=1"}));
  // Four near misses in one list: a match on any one of them would fail the test.
  EXPECT_FALSE(asks_for_help({"-H", "help", "-help", "--HELP"}));
}

}  // namespace
}  // namespace tr::app
