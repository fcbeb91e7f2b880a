// The coarse signatures an on-change burst compares grabs by, and which grabs it keeps.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "editor/burst/signature.h"

namespace tr::editor::burst {
namespace {

RgbaImage image(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    out.pixels[i] = r;
    out.pixels[i + 1] = g;
    out.pixels[i + 2] = b;
    out.pixels[i + 3] = 255;
  }
  return out;
}

void paint(RgbaImage& img, std::uint32_t x, std::uint32_t y, std::uint8_t level) {
  std::uint8_t* px = img.pixels.data() + (std::size_t{y} * img.width + x) * 4;
  px[0] = px[1] = px[2] = level;
}

FrameSignature filled(std::uint8_t level) {
  FrameSignature s;
  s.fill(level);
  return s;
}

TEST(FrameSignature, BrightnessWeightsRedGreenBlueThreeSixOne) {
  // (3·200 + 6·100 + 50) / 10 = 125; (3·255 + 6·255 + 255) / 10 = 255; (3·1 + 6·1 + 1) / 10 = 1.
  EXPECT_EQ(frame_signature(image(64, 36, 200, 100, 50)), filled(125));
  EXPECT_EQ(frame_signature(image(64, 36, 255, 255, 255)), filled(255));
  EXPECT_EQ(frame_signature(image(64, 36, 1, 1, 1)), filled(1));
}

TEST(FrameSignature, SixteenBySixteenAreaGivesEveryCellASampleAndSharesThem) {
  // Each pixel its own level: the cells show which pixel they sampled.
  RgbaImage img = image(16, 16, 0, 0, 0);
  for (std::uint32_t y = 0; y < 16; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) paint(img, x, y, static_cast<std::uint8_t>(y * 16 + x));
  const FrameSignature s = frame_signature(img);
  // Row r covers pixel row r·16/18 alone and column c pixel column c·16/32 alone: neighbouring
  // cells share rows and columns, and no cell is left without a sample.
  for (std::uint32_t r = 0; r < 18; ++r)
    for (std::uint32_t c = 0; c < 32; ++c) {
      const std::uint32_t y = r * 16 / 18, x = c * 16 / 32;
      ASSERT_EQ(s[r * 32 + c], y * 16 + x) << "row " << r << " column " << c;
    }
  EXPECT_EQ(s[0], s[1]);     // columns 0 and 1 both sample pixel column 0
  EXPECT_EQ(s[0], s[32]);    // rows 0 and 1 both sample pixel row 0
}

TEST(FrameSignature, ALargeCellSamplesEverySixthOfItsBand) {
  // 1920 wide: a band of 60 columns sampled every 10th; 1080 high: 60 rows every 10th. Light
  // pixels off the sampled grid leave the cell black; one on it shows.
  RgbaImage img = image(1920, 1080, 0, 0, 0);
  paint(img, 5, 5, 255);
  EXPECT_EQ(frame_signature(img)[0], 0);
  paint(img, 10, 10, 255);
  EXPECT_EQ(frame_signature(img)[0], 255 / 36);
}

TEST(FrameSignature, NoPixelsGiveZeroCellsAndCountAsBlack) {
  for (auto [w, h] : {std::pair{0u, 0u}, std::pair{0u, 100u}, std::pair{100u, 0u}}) {
    const FrameSignature s = frame_signature(image(w, h, 255, 255, 255));
    EXPECT_EQ(s, filled(0)) << w << "x" << h;
    EXPECT_TRUE(signature_is_black(s));
  }
  EXPECT_TRUE(signature_is_black(filled(4)));
  FrameSignature one_grey = filled(0);
  one_grey[575] = 5;
  EXPECT_FALSE(signature_is_black(one_grey));
}

TEST(FrameSignature, DiffersWhenSixCellsMoveByMoreThanTen) {
  const FrameSignature base = filled(100);
  struct Case {
    const char* what;
    std::vector<std::size_t> cells;
    int change;
    bool differs;
  };
  std::vector<std::size_t> every(576);
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
  const Case cases[] = {
      {"every cell by 10", every, 10, false},
      {"every cell by -10", every, -10, false},
      {"six cells by 11", {0, 1, 2, 300, 574, 575}, 11, true},
      {"six cells by -11", {0, 1, 2, 300, 574, 575}, -11, true},
      {"five cells by 11", {0, 1, 2, 300, 575}, 11, false},
      {"six cells by 100", {10, 20, 30, 40, 50, 60}, 100, true},
  };
  for (const Case& c : cases) {
    FrameSignature other = base;
    for (std::size_t i : c.cells) other[i] = static_cast<std::uint8_t>(100 + c.change);
    EXPECT_EQ(signature_differs(base, other), c.differs) << c.what;
    EXPECT_EQ(signature_differs(other, base), c.differs) << c.what;
  }
}

// Scripted grabs: A, B, C are pictures that differ from each other.
TEST(OnChangeRules, KeepTheSettledOrTheLongMovingPicture) {
  const FrameSignature A = filled(10), B = filled(100), C = filled(200), D = filled(50);
  struct Step {
    FrameSignature grab;
    std::uint64_t ms;
    bool kept;
  };
  struct Script {
    const char* what;
    std::vector<Step> steps;
  } const scripts[] = {
      {"the first grab is kept, a still picture never again",
       {{A, 0, true}, {A, 200, false}, {A, 400, false}, {A, 5000, false}}},
      {"a slide change is kept at the poll after the one that saw it",
       {{A, 0, true}, {B, 200, false}, {B, 400, true}, {B, 600, false}}},
      {"a change that goes back is forgotten",
       {{A, 0, true}, {B, 200, false}, {A, 400, false}, {B, 600, false}, {B, 800, true}}},
      {"a moving picture is kept 1000 ms after the change was first seen",
       {{A, 0, true}, {B, 200, false}, {C, 400, false}, {D, 600, false}, {B, 800, false},
        {C, 1000, false}, {D, 1200, true}, {B, 1400, false}}},
      {"999 ms is not yet long enough",
       {{A, 0, true}, {B, 1, false}, {C, 1000, false}, {D, 1001, true}}},
  };
  for (const Script& script : scripts) {
    OnChangeRules rules;
    for (std::size_t i = 0; i < script.steps.size(); ++i) {
      const Step& step = script.steps[i];
      EXPECT_EQ(rules.keep(step.grab, step.ms), step.kept) << script.what << ", step " << i;
    }
  }
}

TEST(OnChangeRules, TheKeptGrabBecomesTheBase) {
  OnChangeRules rules;
  const FrameSignature A = filled(10), B = filled(100);
  ASSERT_TRUE(rules.keep(A, 0));
  ASSERT_FALSE(rules.keep(B, 200));
  ASSERT_TRUE(rules.keep(B, 400));
  // Back to A is now a change from B, kept once it settles.
  EXPECT_FALSE(rules.keep(A, 600));
  EXPECT_TRUE(rules.keep(A, 800));
}

}  // namespace
}  // namespace tr::editor::burst
