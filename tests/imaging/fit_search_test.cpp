// The fitting search against a model encoder whose sizes are known, so the exact sequence of
// attempts can be checked: bisection of the ladder, the scaling step, the reduced-size rounds,
// the 200-pixel floor and the stops.
#include <gtest/gtest.h>

#include <cmath>

#include "capture/imaging/fit_search.h"

namespace tr::capture {
namespace {

using settings::Compression;
using settings::SaveFormat;

struct Attempt {
  std::string step;
  float factor;
};

// Sizes: rung size at full size, times factor² below it (bytes follow the pixel count).
struct Model {
  FitLadder ladder;
  std::vector<std::uint64_t> full;  // per rung
  std::vector<Attempt> attempts;
  std::optional<std::size_t> fail_at;  // the attempt that fails

  std::uint64_t size(const FitStep& step, float factor) const {
    std::size_t rung = 0;
    while (!(ladder.rungs[rung] == step)) ++rung;
    const double f = std::min(1.0, static_cast<double>(factor));
    return static_cast<std::uint64_t>(static_cast<double>(full[rung]) * f * f);
  }
  StepEncoder encoder() {
    return [this](const FitStep& step, float factor) -> Result<std::vector<std::uint8_t>> {
      attempts.push_back({fit_step_text(step), factor});
      if (fail_at && attempts.size() == *fail_at + 1) return fail("the encoder broke");
      return std::vector<std::uint8_t>(size(step, factor), 0);
    };
  }
  std::vector<std::string> steps() const {
    std::vector<std::string> out;
    for (const auto& a : attempts) out.push_back(a.step);
    return out;
  }
};

Model png_model(std::vector<std::uint64_t> full) {
  return Model{*fit_ladder(SaveFormat::Png, Compression::High), std::move(full), {}, {}};
}

TEST(FitSearch, TheFirstRungThatFitsEndsAtOnce) {
  Model m{*fit_ladder(SaveFormat::Jpeg, Compression::Medium), {900, 800, 700, 600, 500, 400, 300, 200, 100}, {}, {}};
  auto search = search_fit(m.ladder, 1920, 1080, 900, m.encoder());
  ASSERT_TRUE(search);
  ASSERT_TRUE(search->found);
  EXPECT_EQ(fit_step_text(search->found->step), "Quality(88)");
  EXPECT_EQ(search->found->factor, 1.0f);
  EXPECT_EQ(search->found->bytes.size(), 900u);
  EXPECT_EQ(m.steps(), std::vector<std::string>{"Quality(88)"});
}

TEST(FitSearch, BisectsTheLadderForTheBestRungThatFits) {
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> tried;
    std::string chosen;
  };
  // Lossless 1000, then 500, 300, 200, 100 for 256, 128, 64 and 32 colours.
  const Case cases[] = {
      {350, {"Lossless", "Colours(32)", "Colours(128)", "Colours(256)"}, "Colours(128)"},
      {250, {"Lossless", "Colours(32)", "Colours(128)", "Colours(64)"}, "Colours(64)"},
      {100, {"Lossless", "Colours(32)", "Colours(128)", "Colours(64)"}, "Colours(32)"},
      {600, {"Lossless", "Colours(32)", "Colours(128)", "Colours(256)"}, "Colours(256)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    auto m = png_model({1000, 500, 300, 200, 100});
    auto search = search_fit(m.ladder, 800, 600, c.limit, m.encoder());
    ASSERT_TRUE(search && search->found);
    EXPECT_EQ(m.steps(), c.tried);
    EXPECT_EQ(fit_step_text(search->found->step), c.chosen);
    EXPECT_EQ(search->found->factor, 1.0f);
    EXPECT_LE(search->found->bytes.size(), c.limit);
  }
}

TEST(FitSearch, ScalesWithTheScalingStepWhenNoRungFits) {
  struct Case {
    const char* name;
    Model model;
    std::vector<std::string> full_size;  // the attempts at factor 1.0, in order
    std::string scaling;
  };
  std::vector<Case> cases;
  cases.push_back({"png", png_model({4000, 2000, 1600, 1300, 1000}),
                   {"Lossless", "Colours(32)", "Colours(256)"}, "Colours(256)"});
  cases.push_back({"jpeg", Model{*fit_ladder(SaveFormat::Jpeg, Compression::High), {3000, 2900, 2500, 2000, 1500, 1000}, {}, {}},
                   {"Quality(72)", "Quality(50)"}, "Quality(50)"});
  cases.push_back({"webp", Model{*fit_ladder(SaveFormat::Webp, Compression::Low), {1000}, {}, {}},
                   {"Lossless"}, "Lossless"});
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t limit = 500;
    auto search = search_fit(c.model.ladder, 1920, 1080, limit, c.model.encoder());
    ASSERT_TRUE(search && search->found);
    const auto& attempts = c.model.attempts;
    ASSERT_GT(attempts.size(), c.full_size.size());
    for (std::size_t i = 0; i < c.full_size.size(); ++i) {
      EXPECT_EQ(attempts[i].step, c.full_size[i]);
      EXPECT_EQ(attempts[i].factor, 1.0f);
    }
    // Reduced attempts: the scaling step only, at most 8, and the search ends with the found
    // factor within 4 % of the smallest factor found too big.
    const FitStep scaling = c.model.ladder.rungs[c.model.ladder.scaling];
    float smallest_too_big = 1.0f;
    for (std::size_t i = c.full_size.size(); i < attempts.size(); ++i) {
      EXPECT_EQ(attempts[i].step, c.scaling);
      EXPECT_LT(attempts[i].factor, 1.0f);
      if (c.model.size(scaling, attempts[i].factor) > limit)
        smallest_too_big = std::min(smallest_too_big, attempts[i].factor);
    }
    EXPECT_LE(attempts.size() - c.full_size.size(), 8u);
    EXPECT_EQ(fit_step_text(search->found->step), c.scaling);
    EXPECT_LT(search->found->factor, 1.0f);
    EXPECT_LE(search->found->bytes.size(), limit);
    EXPECT_LE(smallest_too_big / search->found->factor, 1.04f + 1e-6f);
  }
}

TEST(FitSearch, AWebpSearchStartsFromTheLosslessSize) {
  Model m{*fit_ladder(SaveFormat::Webp, Compression::Low), {1000}, {}, {}};
  auto search = search_fit(m.ladder, 1920, 1080, 500, m.encoder());
  ASSERT_TRUE(search && search->found);
  ASSERT_GE(m.attempts.size(), 2u);
  // sqrt(0.97 × 500 / 1000), within [1/3, 0.95].
  EXPECT_FLOAT_EQ(m.attempts[1].factor, static_cast<float>(std::sqrt(485.0 / 1000.0)));
}

TEST(FitSearch, ShortPicturesAreNeverReduced) {
  auto m = png_model({4000, 2000, 1600, 1300, 1000});
  auto search = search_fit(m.ladder, 1920, 150, 500, m.encoder());
  ASSERT_TRUE(search);
  EXPECT_FALSE(search->found);
  EXPECT_EQ(m.steps(), (std::vector<std::string>{"Lossless", "Colours(32)"}));
  EXPECT_EQ(search->smallest, 1000u);
}

TEST(FitSearch, TheFloorIsTriedOnceThenTheSearchGivesUp) {
  // At the floor (short side 200 of 400: factor 0.5) the size is still 2500 > 100.
  Model m{*fit_ladder(SaveFormat::Webp, Compression::Low), {10000}, {}, {}};
  auto search = search_fit(m.ladder, 800, 400, 100, m.encoder());
  ASSERT_TRUE(search);
  EXPECT_FALSE(search->found);
  ASSERT_GE(m.attempts.size(), 2u);
  EXPECT_EQ(m.attempts.back().factor, 0.5f);
  int at_floor = 0;
  for (const auto& a : m.attempts) at_floor += a.factor == 0.5f;
  EXPECT_EQ(at_floor, 1);
  EXPECT_EQ(search->smallest, 2500u);
}

TEST(FitSearch, TheFloorIsTheEighthRoundWhenTheGuessesFallShortOfIt) {
  // A size that does not fall with the factor, just above the limit: every guess is 0.95 of the
  // last (its upper clamp), so the eighth round jumps to the floor and the search gives up.
  Model m{*fit_ladder(SaveFormat::Webp, Compression::Low), {1000}, {}, {}};
  const auto flat = [&m](const FitStep&, float factor) -> Result<std::vector<std::uint8_t>> {
    m.attempts.push_back({"Lossless", factor});
    return std::vector<std::uint8_t>(1000, 0);
  };
  auto search = search_fit(m.ladder, 4000, 4000, 990, flat);
  ASSERT_TRUE(search);
  EXPECT_FALSE(search->found);
  ASSERT_EQ(m.attempts.size(), 9u);
  for (std::size_t i = 1; i < 8; ++i)
    EXPECT_FLOAT_EQ(m.attempts[i].factor, std::pow(0.95f, static_cast<float>(i)));
  EXPECT_FLOAT_EQ(m.attempts[8].factor, 200.0f / 4000.0f);
  EXPECT_EQ(search->smallest, 1000u);
}

TEST(FitSearch, AnEncoderFailureEndsTheSearchAtOnce) {
  for (std::size_t fail_at : {0u, 1u, 3u}) {
    auto m = png_model({4000, 2000, 1600, 1300, 1000});
    m.fail_at = fail_at;
    auto search = search_fit(m.ladder, 1920, 1080, 500, m.encoder());
    ASSERT_FALSE(search);
    EXPECT_EQ(search.error(), "the encoder broke");
    EXPECT_EQ(m.attempts.size(), fail_at + 1);
  }
}

}  // namespace
}  // namespace tr::capture
