// The options of a burst: reading them from the page's JSON, the sentences of the check, and
// the mode and time limit that follow.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "editor/burst/options.h"

namespace tr::editor::burst {
namespace {

// Tables of inputs follow a burst's options through three steps: options_from_json turns the
// page's JSON into Options, check_burst_options accepts them or answers a sentence, and burst_mode
// with burst_limit_seconds derive how the burst runs. Reading and checking are tested apart, so a
// rate of 3 reads without error and is refused only by the check. Sentences are compared whole, so
// a change of wording fails here too.
constexpr const char* kRate = "Choose 1, 2, 5 or 10 frames a second.";
// The limit is inclusive: 60 passes, while 61 and 0 are both answered with this same sentence.
constexpr const char* kLength = "A burst can last up to 60 seconds.";

// An absent failure means that the check must pass and hand the options back unchanged.
struct CheckCase {
  Options options;
  std::optional<std::string> failure;
};

// Manual waives neither rule: a rate of 3 and a length of 4000000000 are refused with it set. That
// length fits an unsigned 32-bit number but not a signed one, so the comparison must stay
// unsigned.
TEST(BurstOptions, CheckAnswersTheFirstRuleBroken) {
  const CheckCase cases[] = {
      {{}, std::nullopt},
      {{1, std::nullopt, false}, std::nullopt},
      {{2, 1, false}, std::nullopt},
      {{5, 60, false}, std::nullopt},
      {{10, std::nullopt, true}, std::nullopt},
      {{std::nullopt, 60, true}, std::nullopt},
      {{0, std::nullopt, false}, kRate},
      {{3, std::nullopt, true}, kRate},  // refused even when the rate would be ignored
      {{4, 10, false}, kRate},
      {{255, 0, false}, kRate},  // the rate is checked first
      {{std::nullopt, 0, false}, kLength},
      {{std::nullopt, 61, false}, kLength},
      {{10, 4000000000u, true}, kLength},
  };
  for (const CheckCase& c : cases) {
    const Result<Options> checked = check_burst_options(c.options);
    const std::string what = testing::PrintToString(c.options.per_second) + " " +
                             testing::PrintToString(c.options.seconds);
    if (c.failure) {
      ASSERT_FALSE(checked) << what;
      EXPECT_EQ(checked.error(), *c.failure) << what;
    } else {
      ASSERT_TRUE(checked) << what << ": " << checked.error();
      EXPECT_EQ(*checked, c.options) << what;
    }
  }
}

// Manual wins over a given rate; otherwise a rate means Timed and no rate means OnChange. Without
// seconds the limit is 60, but a manual burst gets 1800 even when seconds is 10.
TEST(BurstOptions, ModeAndLimitFollowFromTheOptions) {
  struct Case {
    Options options;
    BurstMode mode;
    std::uint32_t limit;
  } const cases[] = {
      {{}, BurstMode::OnChange, 60},
      {{std::nullopt, 20, false}, BurstMode::OnChange, 20},
      {{2, std::nullopt, false}, BurstMode::Timed, 60},
      {{10, 5, false}, BurstMode::Timed, 5},
      {{5, std::nullopt, true}, BurstMode::Manual, 1800},
      {{std::nullopt, 10, true}, BurstMode::Manual, 1800},  // the option only shows as progress
  };
  for (const Case& c : cases) {
    EXPECT_EQ(burst_mode(c.options), c.mode) << testing::PrintToString(c.options.per_second);
    EXPECT_EQ(burst_limit_seconds(c.options), c.limit);
  }
}

// Null counts as absent for the two numbers but is refused for manual, and unknown keys are
// ignored. The number types bound the reading: 256 already fails here because it doesn't fit a u8.
TEST(BurstOptions, ReadFromJson) {
  struct Case {
    const char* json;
    std::optional<Options> options;
    const char* failure;
  } const cases[] = {
      {R"({})", Options{}, nullptr},
      {R"({"perSecond": null, "seconds": null, "other": [1]})", Options{}, nullptr},
      {R"({"perSecond": 5, "seconds": 30, "manual": true})", Options{5, 30, true}, nullptr},
      {R"({"perSecond": 3})", Options{3, std::nullopt, false}, nullptr},  // refused by the check
      {R"({"perSecond": 256})", std::nullopt, "invalid value: integer `256`, expected u8"},
      {R"({"perSecond": -1})", std::nullopt, "invalid value: integer `-1`, expected u8"},
      {R"({"perSecond": 2.5})", std::nullopt, "invalid type: floating point `2.5`, expected u8"},
      {R"({"perSecond": "5"})", std::nullopt, "invalid type: string \"5\", expected u8"},
      {R"({"seconds": -5})", std::nullopt, "invalid value: integer `-5`, expected u32"},
      {R"({"manual": null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"manual": 1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"([5, 10, false])", std::nullopt, "invalid type: sequence, expected struct Options"},
  };
  for (const auto& c : cases) {
    const shell::Json json = shell::Json::parse(c.json);
    const Result<Options> read = options_from_json(shell::ArgValue(json));
    if (c.options) {
      ASSERT_TRUE(read) << c.json << ": " << read.error();
      EXPECT_EQ(*read, *c.options) << c.json;
    } else {
      ASSERT_FALSE(read) << c.json;
      EXPECT_EQ(read.error(), c.failure) << c.json;
    }
  }
}

// Both parse_args_json and the lookup of "options" must succeed with the key doubled; the repeat
// is reported only when the options themselves are read.
TEST(BurstOptions, AKeyGivenTwiceIsRefused) {
  auto body = shell::parse_args_json(R"({"options": {"manual": true, "manual": false}})");
  ASSERT_TRUE(body) << body.error();
  auto options = shell::ArgValue::argument(*body, "options");
  ASSERT_TRUE(options);
  const Result<Options> read = options_from_json(*options);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "duplicate field `manual`");
}

}  // namespace
}  // namespace tr::editor::burst
