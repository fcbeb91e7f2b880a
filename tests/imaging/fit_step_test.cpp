// The ladders, the step names of the log line, and the reduced sizes and percentages reported.
#include <gtest/gtest.h>

#include <limits>

#include "capture/imaging/fit_step.h"

namespace tr::capture {
namespace {

using settings::Compression;
using settings::SaveFormat;

// Tables of inputs and expected results pin down the pure functions behind fitting a picture to a
// size limit: which rungs a format offers, how a factor turns into pixel sides, and which
// percentage is reported. Rungs are turned into their text forms here, so a whole ladder is
// compared in one assertion and a mismatch prints readable names.
std::vector<std::string> texts(const FitLadder& ladder) {
  std::vector<std::string> out;
  for (const auto& step : ladder.rungs) out.push_back(fit_step_text(step));
  return out;
}

TEST(FitLadder, EachFormatHasItsRungsAndScalingStep) {
  struct Case {
    SaveFormat format;
    Compression compression;
    std::vector<std::string> rungs;
    std::string scaling;
  };
  // Rungs run from best quality to smallest output. JPEG starts at the quality of its compression
  // and then goes down through the multiples of five to 50, so Medium gives 88, 85, 80 and High
  // gives 72, 70, 65.
  const std::vector<Case> cases = {
      {SaveFormat::Png, Compression::Medium,
       {"Lossless", "Colours(256)", "Colours(128)", "Colours(64)", "Colours(32)"}, "Colours(256)"},
      {SaveFormat::Jpeg, Compression::Low,
       {"Quality(95)", "Quality(90)", "Quality(85)", "Quality(80)", "Quality(75)", "Quality(70)",
        "Quality(65)", "Quality(60)", "Quality(55)", "Quality(50)"},
       "Quality(50)"},
      {SaveFormat::Jpeg, Compression::Medium,
       {"Quality(88)", "Quality(85)", "Quality(80)", "Quality(75)", "Quality(70)", "Quality(65)",
        "Quality(60)", "Quality(55)", "Quality(50)"},
       "Quality(50)"},
      {SaveFormat::Jpeg, Compression::High,
       {"Quality(72)", "Quality(70)", "Quality(65)", "Quality(60)", "Quality(55)", "Quality(50)"},
       "Quality(50)"},
      {SaveFormat::Webp, Compression::High, {"Lossless"}, "Lossless"},
  };
  for (const auto& c : cases) {
    auto ladder = fit_ladder(c.format, c.compression);
    ASSERT_TRUE(ladder);
    EXPECT_EQ(texts(*ladder), c.rungs);
    // The scaling member is an index into the rungs, not a step. It need not be the last one: PNG
    // uses the second rung, Colours(256).
    EXPECT_EQ(fit_step_text(ladder->rungs[ladder->scaling]), c.scaling);
  }
  // A format without a ladder yields an empty result, so callers must test it before
  // dereferencing.
  EXPECT_FALSE(fit_ladder(SaveFormat::Pdf, Compression::Low));
}

TEST(ScaleSize, RoundsEachSideWithinOneAndTheSideItself) {
  struct Case {
    std::uint32_t w, h;
    float factor;
    std::uint32_t out_w, out_h;
  };
  // Factors above 1 never enlarge. At 0.71 the sides are 1363.2 and 766.8, giving 1363 × 767;
  // halves go up, so 1.5 becomes 2. The minimum of 1 wins over everything else: 7 at 0.01 rounds
  // to 0 but gives 1, as do a zero side and a NaN factor.
  const Case cases[] = {
      {1920, 1080, 1.0f, 1920, 1080},  {1920, 1080, 1.7f, 1920, 1080}, {1920, 1080, 0.5f, 960, 540},
      {1920, 1080, 0.71f, 1363, 767},  {3, 3, 0.5f, 2, 2},            {1000, 7, 0.01f, 10, 1},
      {0, 5, 0.5f, 1, 3},              {1, 1, 0.1f, 1, 1},             {1920, 1080, 0.0f, 1, 1},
      {4, 4, std::numeric_limits<float>::quiet_NaN(), 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.factor);
    EXPECT_EQ(scale_size(c.w, c.h, c.factor), std::make_pair(c.out_w, c.out_h));
  }
}

TEST(FitPercent, RoundsHalvesUpAndStopsAt100) {
  struct Case {
    std::uint32_t width, input, percent;
  };
  // 1 of 200 is 0.5 % and rounds up to 1, while 1919 of 1920 is 99.95 % and reads as 100 although
  // the picture shrank. An input width of 0 gives 100 rather than a division by zero.
  for (const Case c : {Case{960, 1920, 50}, Case{1363, 1920, 71}, Case{1919, 1920, 100},
                       Case{1, 200, 1}, Case{1, 3, 33}, Case{2, 3, 67}, Case{0, 0, 100},
                       Case{5, 3, 100}, Case{0, 10, 0}})
    EXPECT_EQ(fit_percent(c.width, c.input), c.percent) << c.width << "/" << c.input;
}

}  // namespace
}  // namespace tr::capture
