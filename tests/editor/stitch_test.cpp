// Stitching a scrolled area: row profiles and their distances, what each grab answers, where the
// fixed header and footer end, the shift search's thresholds and ties, the height cap, the preview
// strip, and whole scrolls of a made-up page stitched back into exactly that page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "editor/stitch.h"

namespace tr::editor {
namespace {

// splitmix64: the same pictures on every run.
struct Random {
  std::uint64_t state;
  std::uint32_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
  }
  std::uint8_t in(int lo, int hi) { return static_cast<std::uint8_t>(lo + static_cast<int>(next() % (hi - lo + 1))); }
};

RgbaImage blank(std::uint32_t w, std::uint32_t h) {
  return RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4u, 0)};
}

std::uint8_t* at(RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  return image.pixels.data() + (std::size_t{y} * image.width + x) * 4u;
}

void put(RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
         std::uint8_t a = 255) {
  std::uint8_t* p = at(image, x, y);
  p[0] = r, p[1] = g, p[2] = b, p[3] = a;
}

RgbaImage flat(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  RgbaImage image = blank(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) put(image, x, y, r, g, b);
  return image;
}

// A page of text-like lines: words of dark marks on a speckled light background, so that no two
// rows look alike. Channels stay within 0 … 250.
RgbaImage page(std::uint32_t w, std::uint32_t h, std::uint64_t seed) {
  Random random{seed};
  RgbaImage image = blank(w, h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) put(image, x, y, random.in(100, 250), random.in(100, 250), random.in(100, 250));
  for (std::uint32_t line = 4; line + 14 <= h; line += 20) {
    std::uint32_t x = 6;
    while (x + 12 < w) {
      const std::uint32_t word = random.next() % 40 + 8;
      for (std::uint32_t c = x; c < std::min(x + word, w); ++c)
        for (std::uint32_t y = line; y < line + 14; ++y)
          if (random.next() % 3 != 0) put(image, c, y, random.in(0, 60), random.in(0, 60), random.in(0, 60));
      x += word + random.next() % 10 + 6;
    }
  }
  return image;
}

RgbaImage rows(const RgbaImage& from, std::uint32_t first, std::uint32_t count) {
  const std::size_t stride = std::size_t{from.width} * 4u;
  RgbaImage out{from.width, count, {}};
  out.pixels.assign(from.pixels.begin() + static_cast<std::ptrdiff_t>(stride * first),
                    from.pixels.begin() + static_cast<std::ptrdiff_t>(stride * (first + count)));
  return out;
}

RgbaImage stack(const std::vector<RgbaImage>& parts) {
  RgbaImage out{parts.front().width, 0, {}};
  for (const auto& part : parts) {
    out.height += part.height;
    out.pixels.insert(out.pixels.end(), part.pixels.begin(), part.pixels.end());
  }
  return out;
}

// Every pixel's red, green and blue raised by `delta`.
RgbaImage brighter(RgbaImage image, int delta) {
  for (std::size_t i = 0; i < image.pixels.size(); ++i)
    if (i % 4 != 3) image.pixels[i] = static_cast<std::uint8_t>(image.pixels[i] + delta);
  return image;
}

// A scrolled area: a fixed header, `band` rows of the page from an offset, a fixed footer.
struct Area {
  RgbaImage header, content, footer;
  std::uint32_t band;

  RgbaImage frame(std::uint32_t offset) const { return stack({header, rows(content, offset, band), footer}); }
  // The picture a scroll that reached `offset` stitches.
  RgbaImage stitched(std::uint32_t offset) const { return stack({header, rows(content, 0, offset + band), footer}); }
};

Area area(std::uint32_t w, std::uint32_t header, std::uint32_t band, std::uint32_t footer, std::uint32_t page_rows,
          std::uint64_t seed) {
  return {page(w, header, seed + 1), page(w, page_rows, seed), page(w, footer, seed + 2), band};
}

// ---- Profiles and distances ----

TEST(RowProfile, EachValueIsTheMeanWeightedBrightnessOfItsColumns) {
  struct Case {
    std::string what;
    RgbaImage row;
    std::uint32_t block;
    float value;
  };
  RgbaImage greys64 = blank(64, 1);  // grey 2x in column x: block j covers columns 2j and 2j + 1
  for (std::uint32_t x = 0; x < 64; ++x) put(greys64, x, 0, static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(2 * x),
                                              static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(x * 37));
  RgbaImage greys5 = blank(5, 1);  // fewer columns than blocks: neighbouring blocks share a column
  for (std::uint32_t x = 0; x < 5; ++x) put(greys5, x, 0, static_cast<std::uint8_t>(10 + 10 * x), static_cast<std::uint8_t>(10 + 10 * x),
                                             static_cast<std::uint8_t>(10 + 10 * x));
  RgbaImage greys100 = blank(100, 1);  // blocks of 3 or 4 columns: block 1 is columns 3 … 5
  for (std::uint32_t x = 0; x < 100; ++x) put(greys100, x, 0, static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(x),
                                               static_cast<std::uint8_t>(x));
  RgbaImage greys1000 = blank(1000, 1);  // blocks of 31 or 32 columns: block 1 is columns 31 … 61
  for (std::uint32_t x = 0; x < 1000; ++x) put(greys1000, x, 0, static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(x % 256),
                                                static_cast<std::uint8_t>(x % 256), static_cast<std::uint8_t>(x));
  const Case cases[] = {
      {"red only: 77 × 255 / 256", flat(32, 1, 255, 0, 0), 5, 76.69921875f},
      {"red only, 60 columns a block", flat(1920, 1, 255, 0, 0), 9, 76.69921875f},
      {"green only, 60 columns a block", flat(1920, 1, 0, 255, 0), 30, 149.4140625f},
      {"blue only, 60 columns a block", flat(1920, 1, 0, 0, 255), 31, 28.88671875f},
      {"thousand columns: block 1 is columns 31 to 61", greys1000, 1, 46.0f},
      {"thousand columns: block 8 is columns 250 to 280, across 255", greys1000, 8, (250 + 251 + 252 + 253 + 254 + 255 + 25 * 12.0f) / 31},
      {"green only: 150 × 255 / 256", flat(32, 1, 0, 255, 0), 0, 149.4140625f},
      {"blue only: 29 × 255 / 256", flat(32, 1, 0, 0, 255), 31, 28.88671875f},
      {"white", flat(96, 1, 255, 255, 255), 17, 255.0f},
      {"mean of two columns, alpha ignored", greys64, 0, 1.0f},
      {"mean of two columns, last block", greys64, 31, 125.0f},
      {"five columns: block 0 is column 0", greys5, 0, 10.0f},
      {"five columns: block 6 is still column 0", greys5, 6, 10.0f},
      {"five columns: block 7 is column 1", greys5, 7, 20.0f},
      {"five columns: block 31 is column 4", greys5, 31, 50.0f},
      {"hundred columns: block 1 is columns 3 to 5", greys100, 1, 4.0f},
      {"hundred columns: block 31 is columns 96 to 99", greys100, 31, 97.5f},
  };
  for (const auto& c : cases) {
    const RowProfile profile = row_profile(c.row);
    ASSERT_EQ(profile.rows, 1u) << c.what;
    ASSERT_EQ(profile.values.size(), 32u) << c.what;
    EXPECT_FLOAT_EQ(profile.row(0)[c.block], c.value) << c.what;
  }
}

TEST(RowProfile, RowsFollowEachOtherTopToBottom) {
  RgbaImage image = stack({flat(40, 1, 10, 10, 10), flat(40, 1, 200, 200, 200), flat(40, 1, 30, 30, 30)});
  const RowProfile profile = row_profile(image);
  ASSERT_EQ(profile.values.size(), 96u);
  for (std::uint32_t k = 0; k < 32; ++k) {
    EXPECT_FLOAT_EQ(profile.values[k], 10.0f);
    EXPECT_FLOAT_EQ(profile.values[32 + k], 200.0f);
    EXPECT_FLOAT_EQ(profile.values[64 + k], 30.0f);
  }
}

RowProfile profile_of(std::vector<std::vector<float>> rows_of_values) {
  RowProfile p;
  p.rows = static_cast<std::uint32_t>(rows_of_values.size());
  for (auto& r : rows_of_values) {
    r.resize(32, 0.0f);
    p.values.insert(p.values.end(), r.begin(), r.end());
  }
  return p;
}

TEST(RowDistance, IsTheMeanAbsoluteDifferenceOfTheTwoRows) {
  std::vector<float> up(32, 0.0f), down(32, 0.0f);
  up[0] = 64.0f;     // +64
  down[31] = 32.0f;  // −32 the other way
  const RowProfile a = profile_of({std::vector<float>(32, 0.0f), up});
  const RowProfile b = profile_of({down, std::vector<float>(32, 7.0f)});
  EXPECT_FLOAT_EQ(row_distance(a, 1, b, 0), (64.0f + 32.0f) / 32.0f);
  EXPECT_FLOAT_EQ(row_distance(b, 0, a, 1), 3.0f);
  EXPECT_FLOAT_EQ(row_distance(a, 0, b, 1), 7.0f);
  EXPECT_FLOAT_EQ(row_distance(a, 1, a, 1), 0.0f);
}

TEST(BandDistance, SamplesEveryStepRowsOfTallBands) {
  // b equals a except on odd rows, which are 4 higher in every value.
  std::vector<std::vector<float>> va, vb;
  for (int i = 0; i < 800; ++i) {
    va.emplace_back(32, static_cast<float>(i % 50));
    vb.emplace_back(32, static_cast<float>(i % 50 + (i % 2 ? 4 : 0)));
  }
  const RowProfile a = profile_of(va), b = profile_of(vb);
  struct Case {
    std::uint32_t sa, sb, n;
    float distance;
  };
  const Case cases[] = {
      {0, 0, 1, 0.0f},
      {1, 1, 1, 4.0f},
      {0, 0, 2, 2.0f},
      {0, 0, 479, 4.0f * 239 / 479},  // every row: 239 of 479 are odd
      {0, 0, 480, 0.0f},              // step 2 from row 0: even rows only
      {1, 1, 480, 4.0f},              // step 2 from row 1: odd rows only
      {0, 0, 720, 2.0f},              // step 3: rows 0, 3, 6 …, every other one odd
      {2, 1, 1, 3.0f},                // a's row 2 (2) against b's row 1 (5): the bands' own starts
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(band_distance(a, c.sa, b, c.sb, c.n), c.distance) << c.sa << " " << c.sb << " " << c.n;
  EXPECT_EQ(band_distance(a, 0, b, 0, 0), std::numeric_limits<float>::max());
}

// ---- Single grabs ----

TEST(AddFrame, TheFirstFrameIsTakenWholeAndSetsTheHeight) {
  Stitcher stitcher;
  PreviewStrip preview;
  EXPECT_EQ(stitcher.height(), 0u);
  EXPECT_EQ(compose_scroll_image(Stitcher()), std::nullopt);
  EXPECT_EQ(add_frame(stitcher, preview, page(64, 90, 1)), StitchState::ok);
  EXPECT_EQ(stitcher.height(), 90u);
  EXPECT_FALSE(stitcher.fixed());
}

TEST(AddFrame, StillLostAndOtherSizesLeaveThePictureAlone) {
  const RgbaImage first = page(64, 100, 3);
  struct Case {
    std::string what;
    RgbaImage next;
    StitchState state;
  };
  RgbaImage green_up = first;  // every pixel's green one higher: 150 / 256 ≈ 0.59 a value
  RgbaImage red_green_up = first;  // red and green: 227 / 256 ≈ 0.89
  for (std::size_t i = 0; i < first.pixels.size(); i += 4) {
    ++green_up.pixels[i + 1];
    ++red_green_up.pixels[i], ++red_green_up.pixels[i + 1];
  }
  const Case cases[] = {
      {"the same frame", first, StitchState::still},
      {"a distance under 0.6", green_up, StitchState::still},
      {"a distance of 0.89 that matches no shift", red_green_up, StitchState::lost},
      {"narrower", page(63, 100, 4), StitchState::lost},
      {"taller", page(64, 101, 4), StitchState::lost},
      {"a different page", page(64, 100, 5), StitchState::lost},
  };
  for (const auto& c : cases) {
    Stitcher stitcher;
    PreviewStrip preview;
    ASSERT_EQ(add_frame(stitcher, preview, first), StitchState::ok);
    const RgbaImage preview_before = preview.image;
    EXPECT_EQ(add_frame(stitcher, preview, c.next), c.state) << c.what;
    EXPECT_EQ(stitcher.height(), 100u) << c.what;
    EXPECT_FALSE(stitcher.fixed()) << c.what;
    EXPECT_EQ(preview.image.pixels, preview_before.pixels) << c.what;
    EXPECT_EQ(compose_scroll_image(std::move(stitcher))->pixels, first.pixels) << c.what;
  }
}

TEST(AddFrame, AMiddleThatMovedUpIsStitchedBetweenHeaderAndFooter) {
  // 100 rows: header 10, footer 10, band 80, searched shifts 1 … 68; the middle moved up 20.
  // The second grab's header and footer are one step brighter (row distance 1, under 1.5), the
  // third's footer two: the picture has the first grab's header and the last grab's footer.
  const Area a = area(64, 10, 80, 10, 400, 7);
  const Area later{brighter(a.header, 1), a.content, brighter(a.footer, 1), a.band};
  Stitcher stitcher;
  PreviewStrip preview;
  ASSERT_EQ(add_frame(stitcher, preview, a.frame(0)), StitchState::ok);
  EXPECT_EQ(add_frame(stitcher, preview, later.frame(20)), StitchState::ok);
  EXPECT_TRUE(stitcher.fixed());
  EXPECT_EQ(stitcher.header_rows(), 10u);
  EXPECT_EQ(stitcher.footer_rows(), 10u);
  EXPECT_EQ(stitcher.stitched_height(), 110u);
  EXPECT_EQ(stitcher.height(), 120u);

  // Header and footer stay fixed; the footer is always the last matched grab's.
  const Area last{brighter(a.header, 1), a.content, brighter(a.footer, 2), a.band};
  EXPECT_EQ(add_frame(stitcher, preview, last.frame(50)), StitchState::ok);
  EXPECT_EQ(stitcher.header_rows(), 10u);
  EXPECT_EQ(stitcher.footer_rows(), 10u);
  EXPECT_EQ(stitcher.height(), 150u);
  EXPECT_EQ(compose_scroll_image(std::move(stitcher))->pixels,
            stack({a.header, rows(a.content, 0, 130), last.footer}).pixels);
}

TEST(AddFrame, MovesBeyondTheSearchedShiftsAreLostUntilTheAreaScrollsBack) {
  // band 80, m 12: shifts up to 68 are searched.
  const Area a = area(64, 10, 80, 10, 400, 11);
  struct Case {
    std::vector<std::uint32_t> offsets;  // grabs after the first (offset 0)
    std::vector<StitchState> states;
    std::uint32_t stitched_to;  // the offset of the last matched frame
  };
  const Case cases[] = {
      {{68}, {StitchState::ok}, 68},
      {{69}, {StitchState::lost}, 0},
      {{69, 80, 200, 30}, {StitchState::lost, StitchState::lost, StitchState::lost, StitchState::ok}, 30},
      {{30, 99, 140, 98}, {StitchState::ok, StitchState::lost, StitchState::lost, StitchState::ok}, 98},
  };
  for (const auto& c : cases) {
    Stitcher stitcher;
    PreviewStrip preview;
    ASSERT_EQ(add_frame(stitcher, preview, a.frame(0)), StitchState::ok);
    for (std::size_t i = 0; i < c.offsets.size(); ++i)
      EXPECT_EQ(add_frame(stitcher, preview, a.frame(c.offsets[i])), c.states[i]) << "grab at " << c.offsets[i];
    EXPECT_EQ(stitcher.height(), 100 + c.stitched_to) << c.stitched_to;
    EXPECT_EQ(compose_scroll_image(std::move(stitcher))->pixels,
              c.stitched_to ? a.stitched(c.stitched_to).pixels : a.frame(0).pixels);
  }
}

TEST(AddFrame, SmallBandsAreSearchedUpToFourRowsShortAndUnderEightNotAtAll) {
  struct Case {
    std::uint32_t band, shift;
    StitchState state;
  };
  const Case cases[] = {
      {20, 16, StitchState::ok}, {20, 17, StitchState::lost},  // m = max(3, 4)
      {8, 4, StitchState::ok},   {8, 5, StitchState::lost},
      {7, 3, StitchState::lost},  // a perfect match, but too few rows to trust it
  };
  for (const auto& c : cases) {
    const Area a = area(64, 4, c.band, 4, 100, 41);
    Stitcher stitcher;
    PreviewStrip preview;
    ASSERT_EQ(add_frame(stitcher, preview, a.frame(0)), StitchState::ok);
    EXPECT_EQ(add_frame(stitcher, preview, a.frame(c.shift)), c.state) << "band " << c.band << ", shift " << c.shift;
    EXPECT_EQ(stitcher.height(), 8 + c.band + (c.state == StitchState::ok ? c.shift : 0));
  }
}

TEST(AddFrame, HeaderAndFooterStopAtTwoFifthsOfTheHeight) {
  // A page that is plain for 60 rows at one end; a 100-row view scrolled by 5 sees 55 unchanged
  // rows there, of which only 40 may count.
  const RgbaImage busy = page(64, 45, 13);
  const RgbaImage plain = flat(64, 60, 120, 130, 140);
  struct Case {
    std::string what;
    RgbaImage content;
    std::uint32_t header, footer;
  };
  const Case cases[] = {
      {"plain top", stack({plain, busy}), 40, 0},
      {"plain bottom", stack({busy, plain}), 0, 40},
  };
  for (const auto& c : cases) {
    Stitcher stitcher;
    PreviewStrip preview;
    ASSERT_EQ(add_frame(stitcher, preview, rows(c.content, 0, 100)), StitchState::ok);
    EXPECT_EQ(add_frame(stitcher, preview, rows(c.content, 5, 100)), StitchState::ok) << c.what;
    EXPECT_EQ(stitcher.header_rows(), c.header) << c.what;
    EXPECT_EQ(stitcher.footer_rows(), c.footer) << c.what;
    EXPECT_EQ(stitcher.height(), 105u) << c.what;
    EXPECT_EQ(compose_scroll_image(std::move(stitcher))->pixels, c.content.pixels) << c.what;
  }
}

// A page that repeats every 10 rows, seen 3 rows further on and `delta` brighter: every shift of
// 3, 13, 23 … rows compares rows exactly `delta` apart.
struct Repeating {
  RgbaImage first, next;
};

Repeating repeating(int delta, std::uint32_t moved = 3) {
  // 64 columns: blocks of two, so every value and difference here is exact in a float.
  const RgbaImage period = page(64, 10, 17);
  std::vector<RgbaImage> periods(12, period);
  const RgbaImage content = stack(periods);
  return {rows(content, 0, 100), brighter(rows(content, moved, 100), delta)};
}

TEST(AddFrame, ShiftsOfEqualDistanceGoToTheSmallestAndFiveIsTooFar) {
  struct Case {
    int delta;
    StitchState state;
  };
  const Case cases[] = {{0, StitchState::ok}, {2, StitchState::ok}, {4, StitchState::ok}, {5, StitchState::lost}};
  for (const auto& c : cases) {
    const Repeating r = repeating(c.delta);
    Stitcher stitcher;
    PreviewStrip preview;
    ASSERT_EQ(add_frame(stitcher, preview, r.first), StitchState::ok);
    EXPECT_EQ(add_frame(stitcher, preview, r.next), c.state) << "brighter by " << c.delta;
    if (c.state != StitchState::ok) {
      EXPECT_EQ(stitcher.height(), 100u);
      continue;
    }
    // Shift 3 of 3, 13 … 83, all at the same distance.
    EXPECT_EQ(stitcher.header_rows(), 0u);
    EXPECT_EQ(stitcher.footer_rows(), 0u);
    EXPECT_EQ(stitcher.height(), 103u) << "brighter by " << c.delta;
    EXPECT_EQ(compose_scroll_image(std::move(stitcher))->pixels, stack({r.first, rows(r.next, 97, 3)}).pixels);
  }

  // Not moved but 2 brighter: shifts of whole periods score 2, the same as no movement, and
  // only a shift strictly better than staying put is taken.
  const Repeating unmoved = repeating(2, 0);
  Stitcher stitcher;
  PreviewStrip preview;
  ASSERT_EQ(add_frame(stitcher, preview, unmoved.first), StitchState::ok);
  EXPECT_EQ(add_frame(stitcher, preview, unmoved.next), StitchState::lost);
  EXPECT_EQ(stitcher.height(), 100u);
}

// ---- The height cap ----

TEST(AddFrame, TheLastStepIsCutAtTwentyThousandRows) {
  // 120-row view (header 8, band 104, footer 8): 248 steps of 80 and one of 30 stitch
  // 120 + 19870 = 19990 rows, 10 below the cap.
  const Area a = area(64, 8, 104, 8, 20000, 19);
  struct Case {
    std::uint32_t last_shift;
    StitchState state;
    std::uint32_t height, strip_rows;
  };
  const Case cases[] = {
      {25, StitchState::full, 20000, 10},
      {10, StitchState::full, 20000, 10},  // the room is exactly the shift
      {9, StitchState::ok, 19999, 9},
  };
  for (const auto& c : cases) {
    Stitcher stitcher;
    PreviewStrip preview;
    ASSERT_EQ(add_frame(stitcher, preview, a.frame(0)), StitchState::ok);
    std::uint32_t offset = 0;
    for (int step = 0; step < 249; ++step) {
      offset += step < 248 ? 80 : 30;
      ASSERT_EQ(add_frame(stitcher, preview, a.frame(offset)), StitchState::ok) << "step " << step;
    }
    ASSERT_EQ(stitcher.height(), 19990u);
    const std::uint64_t previewed = preview.source_rows;
    EXPECT_EQ(previewed, 120u + 19870u);  // the whole first frame, then every strip

    EXPECT_EQ(add_frame(stitcher, preview, a.frame(offset + c.last_shift)), c.state) << c.last_shift;
    EXPECT_EQ(stitcher.height(), c.height) << c.last_shift;
    EXPECT_EQ(stitcher.full(), c.state == StitchState::full);
    // A full step's strip stays out of the preview.
    EXPECT_EQ(preview.source_rows, previewed + (c.state == StitchState::full ? 0 : c.strip_rows));
    EXPECT_EQ(preview.image.height, PreviewStrip::row_limit);

    const auto picture = compose_scroll_image(std::move(stitcher));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->height, c.height);
    // The kept rows are the last frame's rows just above its footer: a cut step skips the rest.
    const std::uint32_t before = 104 + 19870, last_band_end = 19870 + c.last_shift + 104;
    const RgbaImage expected = stack({a.header, rows(a.content, 0, before),
                                      rows(a.content, last_band_end - c.strip_rows, c.strip_rows), a.footer});
    EXPECT_TRUE(picture->pixels == expected.pixels) << c.last_shift;
  }
}

// ---- Whole scrolls ----

// Scrolls the area by each step (relative to the last accepted grab, 0 for a still grab) and
// checks each answer; the last accepted offset is returned.
std::uint32_t scroll(const Area& a, Stitcher& stitcher, PreviewStrip& preview,
                     const std::vector<std::pair<std::uint32_t, StitchState>>& steps) {
  std::uint32_t offset = 0;
  EXPECT_EQ(add_frame(stitcher, preview, a.frame(0)), StitchState::ok);
  for (const auto& [shift, state] : steps) {
    EXPECT_EQ(add_frame(stitcher, preview, a.frame(offset + shift)), state) << "shift " << shift << " from " << offset;
    if (state == StitchState::ok) offset += shift;
  }
  return offset;
}

TEST(StitchScroll, AScrolledPageComesBackRowForRow) {
  // 240-row view over a 3000-row page: header 24, band 200 (shifts up to 170), footer 16.
  const Area a = area(160, 24, 200, 16, 3000, 23);
  std::vector<std::pair<std::uint32_t, StitchState>> steps = {
      {0, StitchState::still}, {1, StitchState::ok},     {7, StitchState::ok},     {0, StitchState::still},
      {0, StitchState::still}, {50, StitchState::ok},    {171, StitchState::lost}, {230, StitchState::lost},
      {120, StitchState::ok},  {170, StitchState::ok},   {171, StitchState::lost}, {90, StitchState::ok},
      {2, StitchState::ok},    {0, StitchState::still},  {169, StitchState::ok},
  };
  std::uint32_t reached = 1 + 7 + 50 + 120 + 170 + 90 + 2 + 169;
  Random random{29};
  while (true) {
    const std::uint32_t shift = random.next() % 170 + 1;
    if (reached + shift + 200 > 3000) break;
    steps.emplace_back(shift, StitchState::ok);
    if (random.next() % 4 == 0) steps.emplace_back(0, StitchState::still);
    reached += shift;
  }
  Stitcher stitcher;
  PreviewStrip preview;
  const std::uint32_t offset = scroll(a, stitcher, preview, steps);
  ASSERT_EQ(offset, reached);
  EXPECT_EQ(stitcher.header_rows(), 24u);
  EXPECT_EQ(stitcher.footer_rows(), 16u);
  EXPECT_EQ(stitcher.height(), 240u + reached);
  EXPECT_EQ(preview.source_rows, 240u + reached);
  const auto picture = compose_scroll_image(std::move(stitcher));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 160u);
  EXPECT_EQ(picture->height, 240u + reached);
  EXPECT_TRUE(picture->pixels == a.stitched(reached).pixels);
}

TEST(StitchScroll, AFullWidthAreaComesBackRowForRow) {
  // 1920 wide, 400 rows: header 60, band 310 (m 46, shifts up to 264), footer 30.
  const Area a = area(1920, 60, 310, 30, 1400, 31);
  Stitcher stitcher;
  PreviewStrip preview;
  const std::uint32_t offset = scroll(a, stitcher, preview,
                                      {{40, StitchState::ok}, {0, StitchState::still}, {264, StitchState::ok},
                                       {265, StitchState::lost}, {200, StitchState::ok}, {1, StitchState::ok},
                                       {263, StitchState::ok}});
  ASSERT_EQ(offset, 768u);
  EXPECT_EQ(stitcher.height(), 400u + 768u);
  EXPECT_TRUE(compose_scroll_image(std::move(stitcher))->pixels == a.stitched(768).pixels);
  // 1920 → 224: each piece at 7/60 of its height, rounded on the running total.
  EXPECT_EQ(preview.image.height, 136u);  // round(1168 × 224 / 1920) = round(136.27)
}

// ---- The preview strip ----

TEST(PreviewStrip, PiecesEnterAtTheirScaledHeightRoundedOnTheRunningTotal) {
  struct Case {
    std::string what;
    std::uint32_t width;
    std::vector<std::uint32_t> pieces;
    std::vector<std::uint32_t> heights;  // after each piece
  };
  const Case cases[] = {
      {"448 wide: half", 448, {2000, 3, 3, 3, 3}, {1000, 1002, 1003, 1005, 1006}},  // 1001.5 rounds up
      {"672 wide: a third", 672, {1, 1, 1, 2}, {0, 1, 1, 2}},
      {"224 wide: as is", 224, {5, 1}, {5, 6}},
      {"112 wide: twice", 112, {3, 1}, {6, 8}},
      {"4480 wide: a twentieth", 4480, {9, 1, 10, 10}, {0, 1, 1, 2}},  // 0.45, 0.5, 1.0, 1.5
  };
  for (const auto& c : cases) {
    PreviewStrip preview;
    std::uint64_t source = 0;
    for (std::size_t i = 0; i < c.pieces.size(); ++i) {
      const std::uint32_t before = preview.image.height;
      preview.changed = false;
      preview.add(flat(c.width, c.pieces[i], 40, 80, 120));
      source += c.pieces[i];
      EXPECT_EQ(preview.image.height, c.heights[i]) << c.what << ", piece " << i;
      EXPECT_EQ(preview.image.width, 224u);
      EXPECT_EQ(preview.image.pixels.size(), std::size_t{224} * 4u * c.heights[i]);
      EXPECT_EQ(preview.changed, c.heights[i] != before) << c.what << ", piece " << i;
      EXPECT_EQ(preview.source_rows, source);
    }
  }
  PreviewStrip preview;
  preview.add(blank(0, 10));
  preview.add(blank(10, 0));
  EXPECT_EQ(preview.source_rows, 0u);
  EXPECT_FALSE(preview.changed);
}

std::vector<std::uint8_t> colour_of_row(const RgbaImage& image, std::uint32_t y) {
  const std::uint8_t* p = image.pixels.data() + std::size_t{y} * image.width * 4u;
  return {p[0], p[1], p[2], p[3]};
}

TEST(PreviewStrip, KeepsTheNewest4400Rows) {
  const std::vector<std::vector<std::uint8_t>> colours = {
      {200, 0, 0, 255}, {0, 200, 0, 255}, {0, 0, 200, 255}, {90, 90, 0, 255}, {0, 90, 90, 255}};
  PreviewStrip preview;
  for (const auto& c : colours) preview.add(flat(448, 2000, c[0], c[1], c[2]));
  // 5 × 1000 rows: the oldest 600 fell off.
  ASSERT_EQ(preview.image.height, 4400u);
  EXPECT_EQ(preview.source_rows, 10000u);
  const std::pair<std::uint32_t, std::size_t> expected[] = {{0, 0},    {399, 0},  {400, 1},  {1399, 1}, {1400, 2},
                                                            {2399, 2}, {2400, 3}, {3399, 3}, {3400, 4}, {4399, 4}};
  for (const auto& [row, colour] : expected) EXPECT_EQ(colour_of_row(preview.image, row), colours[colour]) << row;
  for (std::uint32_t x = 0; x < 224; ++x)
    EXPECT_TRUE(std::equal(colours[4].begin(), colours[4].end(), preview.image.pixels.begin() + (std::size_t{4399} * 224 + x) * 4u));

  // A piece that alone is taller than 4400 rows leaves only its own bottom 4400.
  const RgbaImage tall = stack({flat(448, 5000, 250, 250, 250), flat(448, 5000, 10, 20, 30)});
  preview.add(tall);
  ASSERT_EQ(preview.image.height, 4400u);
  // Its 5000 rows: 2500 light, then 2500 dark; the top 600 are gone.
  EXPECT_EQ(colour_of_row(preview.image, 0), (std::vector<std::uint8_t>{250, 250, 250, 255}));
  EXPECT_EQ(colour_of_row(preview.image, 1895), (std::vector<std::uint8_t>{250, 250, 250, 255}));
  EXPECT_EQ(colour_of_row(preview.image, 1905), (std::vector<std::uint8_t>{10, 20, 30, 255}));
  EXPECT_EQ(colour_of_row(preview.image, 4399), (std::vector<std::uint8_t>{10, 20, 30, 255}));
}

TEST(PreviewStrip, TheTriangleFilterAveragesWhatItReduces) {
  // Black and white columns, or rows, or a checkerboard, halved: mid grey away from the edges.
  struct Case {
    std::string what;
    bool columns, rows;
  };
  for (const Case& c : {Case{"columns", true, false}, Case{"rows", false, true}, Case{"checkerboard", true, true}}) {
    RgbaImage image = blank(448, 64);
    for (std::uint32_t y = 0; y < 64; ++y)
      for (std::uint32_t x = 0; x < 448; ++x) {
        const bool white = ((c.columns ? x : 0) + (c.rows ? y : 0)) % 2 == 1;
        const std::uint8_t v = white ? 255 : 0;
        put(image, x, y, v, v, v);
      }
    PreviewStrip preview;
    preview.add(image);
    ASSERT_EQ(preview.image.height, 32u);
    for (std::uint32_t y = 2; y < 30; ++y)
      for (std::uint32_t x = 2; x < 222; ++x) {
        const std::uint8_t* p = preview.image.pixels.data() + (std::size_t{y} * 224 + x) * 4u;
        EXPECT_NEAR(p[0], 128, 1) << c.what << " at " << x << "," << y;
        EXPECT_EQ(p[3], 255);
      }
  }
}

TEST(PreviewStrip, ShowsTheFirstFrameWholeThenEachStrip) {
  // 448 wide, so the preview is the stitched rows at half height; unlike the picture it keeps the
  // first frame's footer rows and has none at its end.
  const Area a = area(448, 20, 160, 20, 1000, 37);
  Stitcher stitcher;
  PreviewStrip preview;
  scroll(a, stitcher, preview, {{40, StitchState::ok}, {0, StitchState::still}, {100, StitchState::ok}});
  EXPECT_EQ(preview.source_rows, 200u + 140u);
  EXPECT_EQ(preview.image.height, 170u);
  // The last 50 preview rows are the half-height 100-row strip: the page's rows 200 … 299.
  PreviewStrip strip_alone;
  strip_alone.add(rows(a.content, 200, 100));
  ASSERT_EQ(strip_alone.image.height, 50u);
  EXPECT_TRUE(std::equal(strip_alone.image.pixels.begin(), strip_alone.image.pixels.end(),
                         preview.image.pixels.end() - static_cast<std::ptrdiff_t>(strip_alone.image.pixels.size())));
}

}  // namespace
}  // namespace tr::editor
