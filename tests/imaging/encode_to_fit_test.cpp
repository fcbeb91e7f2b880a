// Fitting real pictures under tight limits with the real encoders: which step and size is
// chosen, what the report says, the TooBig failure with the smallest size reached, and the log
// line of each search.
#include <gtest/gtest.h>

#include <regex>

#include "capture/imaging/encode_capture.h"
#include "capture/imaging/encode_to_fit.h"
#include "capture/imaging/fit_search.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"
#include "support/test_support.h"

namespace tr::capture {
namespace {

using settings::Compression;
using settings::SaveFormat;

// Makes pictures, sets byte limits and checks what encode_to_fit answers: the bytes, the report,
// the error and the log line. Where a test needs a certain step to be the one that fits, size_of
// first encodes that step alone and the limit is derived from its size. Other tests use fixed
// limits, or run search_fit with a plain encoding callback as the reference the answer must equal.
// Reported sizes are checked against decoded files in many of the tests, so a report can't merely
// agree with itself.
std::uint64_t size_of(const RgbaImage& image, const FitStep& step, float factor, SaveFormat format,
                      Compression compression) {
  auto bytes = encode_step(image, step, factor, format, compression, 1.0f);
  EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error());
  return bytes ? bytes->size() : 0;
}

// Runs the fit with the log captured; answers the result and the log.
std::pair<tl::expected<EncodedCapture, SaveError>, std::string> fit_logged(
    const RgbaImage& image, SaveFormat format, Compression compression,
    std::optional<std::uint64_t> limit) {
  // The capture has to begin before the fit and last until its text is read. Only the fit runs in
  // between, so an empty text means that the fit logged nothing.
  test::StderrCapture log;
  auto result = encode_to_fit(image, format, compression, 1.0f, limit);
  return {std::move(result), log.text()};
}

TEST(EncodeToFit, WithoutALimitOrForPdfEncodesOnceWithoutAReport) {
  const auto image = test::ui_picture(120, 80);
  // The PDF is given a limit of 1 byte, which no file could meet, so its success shows that the
  // limit is ignored for that format.
  for (auto [format, limit] : {std::pair{SaveFormat::Png, std::optional<std::uint64_t>()},
                               std::pair{SaveFormat::Pdf, std::optional<std::uint64_t>(1)}}) {
    auto [fitted, log] = fit_logged(image, format, Compression::Medium, limit);
    ASSERT_TRUE(fitted) << "PDF is never TooBig";
    EXPECT_FALSE(fitted->report);
    // This equality also needs the encoders to give the same bytes for the same picture each time.
    EXPECT_EQ(fitted->bytes, *encode_capture(image, format, Compression::Medium, 1.0f));
    EXPECT_EQ(log, "");
  }
}

TEST(EncodeToFit, AJpegWhoseFirstRungFitsReportsFullSizeAndNoQuality) {
  const auto image = test::photo_picture(240, 160);
  // The raw picture is only 240 * 160 * 4 = 153600 bytes, so a limit of 10000000 is met by the
  // first rung and the search ends after one try.
  auto [fitted, log] = fit_logged(image, SaveFormat::Jpeg, Compression::Medium, 10000000);
  ASSERT_TRUE(fitted);
  ASSERT_TRUE(fitted->report);
  const FitReport& r = *fitted->report;
  EXPECT_EQ(r.bytes, fitted->bytes.size());
  EXPECT_EQ(r.limit, 10000000u);
  EXPECT_EQ(r.width, 240u);
  EXPECT_EQ(r.height, 160u);
  EXPECT_EQ(r.percent, 100u);
  // The log names Quality(88), yet the report leaves quality empty: it speaks of quality only when
  // the fit had to lower it.
  EXPECT_FALSE(r.quality);
  EXPECT_FALSE(r.colours);
  // The byte count is known exactly but the time is not, so only the milliseconds are matched by a
  // pattern. The parentheses are escaped because they would otherwise form a group.
  EXPECT_TRUE(std::regex_search(
      log, std::regex("fitted under 10000000 bytes: " + std::to_string(r.bytes) +
                      " bytes, Quality\\(88\\) at 100% \\(240x160\\), 1 tries in [0-9]+ ms\n")))
      << log;
}

TEST(EncodeToFit, ALoweredJpegQualityIsReported) {
  const auto image = test::photo_picture(240, 160);
  // A limit equal to the size at quality 70 also shows that a file exactly as large as the limit
  // fits.
  const auto q70 = size_of(image, FitStep::quality(70), 1.0f, SaveFormat::Jpeg, Compression::Medium);
  auto fitted = encode_to_fit(image, SaveFormat::Jpeg, Compression::Medium, 1.0f, q70);
  ASSERT_TRUE(fitted && fitted->report);
  EXPECT_EQ(fitted->report->quality, std::optional<std::uint8_t>(70));
  EXPECT_EQ(fitted->report->percent, 100u);
  EXPECT_LE(fitted->bytes.size(), q70);
}

TEST(EncodeToFit, AJpegThatFitsOnlyWhenScaledReportsQuality50AndItsSize) {
  const auto image = test::photo_picture(600, 400);
  const auto q50 = size_of(image, FitStep::quality(50), 1.0f, SaveFormat::Jpeg, Compression::High);
  // A third of the size at quality 50 is out of reach at full size, which leaves scaling. The
  // picture is 400 pixels high, so it may shrink to half, a quarter of its pixels, before it meets
  // the 200-pixel floor.
  const std::uint64_t limit = q50 / 3;
  auto [fitted, log] = fit_logged(image, SaveFormat::Jpeg, Compression::High, limit);
  ASSERT_TRUE(fitted && fitted->report);
  const FitReport& r = *fitted->report;
  EXPECT_EQ(r.quality, std::optional<std::uint8_t>(50));
  EXPECT_LT(r.percent, 100u);
  EXPECT_LE(r.bytes, limit);
  auto decoded = test::decode_jpeg(fitted->bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, r.width);
  EXPECT_EQ(decoded->height, r.height);
  // The percentage follows from the whole-pixel width in the report, not from the factor the
  // search used, so it can be worked out again from the file.
  EXPECT_EQ(r.percent, fit_percent(r.width, 600));
  EXPECT_NE(log.find("Quality(50) at " + std::to_string(r.percent) + "% (" + std::to_string(r.width) + "x" +
                     std::to_string(r.height) + ")"),
            std::string::npos)
      << log;
}

TEST(EncodeToFit, APngThatFitsWithFewerColoursKeepsItsSize) {
  const auto image = test::photo_picture(300, 200);
  const auto c32 = size_of(image, FitStep::colours(32), 1.0f, SaveFormat::Png, Compression::High);
  const auto lossless = size_of(image, FitStep::lossless(), 1.0f, SaveFormat::Png, Compression::High);
  // Without this the lossless file could fit under the limit, and the test would no longer reach
  // the steps that reduce colours.
  ASSERT_LT(c32, lossless);
  auto fitted = encode_to_fit(image, SaveFormat::Png, Compression::High, 1.0f, c32);
  ASSERT_TRUE(fitted && fitted->report);
  // The count itself is left open, because a step with more than 32 colours may also come out
  // within the limit.
  ASSERT_TRUE(fitted->report->colours);
  EXPECT_EQ(fitted->report->percent, 100u);
  EXPECT_FALSE(fitted->report->quality);
  // Colour type 3 is a PNG whose pixels are palette indices.
  EXPECT_EQ(test::png_colour_type(fitted->bytes), 3);
  const auto chunks = test::png_chunks(fitted->bytes);
  auto* plte = test::find_chunk(chunks, "PLTE");
  ASSERT_NE(plte, nullptr);
  // A PLTE chunk holds three bytes per entry, so a report of 32 colours needs 96 bytes. This ties
  // the reported number to the palette really written.
  EXPECT_EQ(plte->data.size(), 3u * *fitted->report->colours);
}

TEST(EncodeToFit, APngTooBigEvenAt32ColoursIsScaledWith256) {
  const auto image = test::photo_picture(800, 600);
  const auto c32 = size_of(image, FitStep::colours(32), 1.0f, SaveFormat::Png, Compression::Medium);
  // A tenth less than the 32-colour file rules that step out at full size. Multiplying before
  // dividing keeps the integer result close: 9 / 10 alone would be 0.
  const std::uint64_t limit = c32 * 9 / 10;
  auto fitted = encode_to_fit(image, SaveFormat::Png, Compression::Medium, 1.0f, limit);
  ASSERT_TRUE(fitted && fitted->report);
  EXPECT_EQ(fitted->report->colours, std::optional<std::uint16_t>(256));
  EXPECT_LT(fitted->report->percent, 100u);
  EXPECT_LE(fitted->bytes.size(), limit);
  auto decoded = test::decode_png(fitted->bytes.data(), fitted->bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, fitted->report->width);
  EXPECT_EQ(decoded->height, fitted->report->height);
}

TEST(EncodeToFit, AWebpTooBigAtFullSizeIsReducedLosslessly) {
  const auto image = test::photo_picture(400, 300);
  const auto full = size_of(image, FitStep::lossless(), 1.0f, SaveFormat::Webp, Compression::Low);
  // Half the full size can't be met by the lossless file as it is. WebP gives up only picture size
  // here, so the report names neither a quality nor colours.
  auto fitted = encode_to_fit(image, SaveFormat::Webp, Compression::Low, 1.0f, full / 2);
  ASSERT_TRUE(fitted && fitted->report);
  EXPECT_LT(fitted->report->percent, 100u);
  EXPECT_FALSE(fitted->report->quality);
  EXPECT_FALSE(fitted->report->colours);
  auto decoded = test::decode_webp(fitted->bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, fitted->report->width);
}

TEST(EncodeToFit, TooBigNamesTheLimitAndTheSmallestSizeReached) {
  struct Case {
    const char* name;
    RgbaImage image;
    SaveFormat format;
    FitStep smallest_step;
    float smallest_factor;
    // Zero means that the number of tries isn't fixed and any number is accepted in the log. The
    // two short pictures need exactly 2, so the search doesn't walk through each rung between the
    // first and the last.
    std::uint32_t tries;
  };
  // 150 pixels high: never reduced; 400 high: reduced down to the 200-pixel floor (factor 0.5).
  std::vector<Case> cases = {
      {"short png", test::photo_picture(300, 150), SaveFormat::Png, FitStep::colours(32), 1.0f, 2},
      {"short jpeg", test::photo_picture(300, 150), SaveFormat::Jpeg, FitStep::quality(50), 1.0f, 2},
      {"floor webp", test::photo_picture(600, 400), SaveFormat::Webp, FitStep::lossless(), 0.5f, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [fitted, log] = fit_logged(c.image, c.format, Compression::Medium, 1000);
    ASSERT_FALSE(fitted);
    EXPECT_EQ(fitted.error().kind, SaveError::Kind::TooBig);
    EXPECT_EQ(fitted.error().limit, 1000u);
    // The smallest size is measured afresh with the step and factor expected to give it. For the
    // WebP that is factor 0.5, which takes 600x400 to 300x200.
    const auto smallest = size_of(c.image, c.smallest_step, c.smallest_factor, c.format, Compression::Medium);
    EXPECT_EQ(fitted.error().smallest, smallest);
    const std::string tries = c.tries ? std::to_string(c.tries) : "[0-9]+";
    EXPECT_TRUE(std::regex_search(log, std::regex("couldn't fit under 1000 bytes: smallest " + std::to_string(smallest) +
                                                  ", " + tries + " tries in [0-9]+ ms\n")))
        << log;
  }
}

// Answers nothing for a file that can't be decoded or a format not handled here. A caller
// comparing the result with a reported size then fails its check instead of reading a missing
// picture.
std::optional<std::pair<std::uint32_t, std::uint32_t>> decoded_size(const std::vector<std::uint8_t>& bytes,
                                                                    SaveFormat format) {
  if (format == SaveFormat::Jpeg)
    if (auto d = test::decode_jpeg(bytes)) return std::pair{d->width, d->height};
  if (format == SaveFormat::Webp)
    if (auto d = test::decode_webp(bytes)) return std::pair{d->width, d->height};
  if (format == SaveFormat::Png)
    if (auto d = test::decode_png(bytes.data(), bytes.size())) return std::pair{d->width, d->height};
  return std::nullopt;
}

// Whatever encode_to_fit encodes ahead or beside, it answers what the search answers when each
// attempt is encoded in turn, with the very bytes it measured: they decode to the reported size
// and are as long as reported.
TEST(EncodeToFit, AnswersWithTheBytesItMeasuredAsASearchInTurnDoes) {
  struct Case {
    const char* name;
    RgbaImage image;
    SaveFormat format;
    Compression compression;
    FitStep sized_by;  // the limit is a share of this step's size at this factor
    float factor;
    // At 100 the limit is exactly the measured size, so the named step just fits. The scaled cases
    // use 102, so the search need not land on a factor of exactly 0.6: a step of 50000 bytes gives
    // a limit of 51000.
    int percent;
  };
  const RgbaImage photo = test::photo_picture(640, 480), ui = test::ui_picture(640, 480);
  const std::vector<Case> cases{
      {"png lossless fits", ui, SaveFormat::Png, Compression::Medium, FitStep::lossless(), 1.0f, 100},
      {"png colours at full size", photo, SaveFormat::Png, Compression::Medium, FitStep::colours(64), 1.0f, 100},
      {"png scaled", photo, SaveFormat::Png, Compression::High, FitStep::colours(256), 0.6f, 102},
      {"png user interface scaled", ui, SaveFormat::Png, Compression::Low, FitStep::colours(256), 0.6f, 102},
      {"jpeg lower quality", photo, SaveFormat::Jpeg, Compression::Medium, FitStep::quality(70), 1.0f, 100},
      {"jpeg scaled", photo, SaveFormat::Jpeg, Compression::High, FitStep::quality(50), 0.6f, 102},
      {"webp scaled", photo, SaveFormat::Webp, Compression::Medium, FitStep::lossless(), 0.6f, 102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t limit = size_of(c.image, c.sized_by, c.factor, c.format, c.compression) * c.percent / 100;
    const auto ladder = fit_ladder(c.format, c.compression);
    // This is the reference: the callback encodes an attempt only when the search asks for it,
    // with nothing prepared ahead.
    auto in_turn = search_fit(*ladder, c.image.width, c.image.height, limit, [&](const FitStep& step, float factor) {
      return encode_step(c.image, step, factor, c.format, c.compression, 1.0f);
    });
    ASSERT_TRUE(in_turn && in_turn->found);
    const FitFound& expected = *in_turn->found;

    auto fitted = encode_to_fit(c.image, c.format, c.compression, 1.0f, limit);
    ASSERT_TRUE(fitted && fitted->report);
    const FitReport& r = *fitted->report;
    // Comparing inside EXPECT_TRUE keeps a failure from printing the contents of two whole files.
    EXPECT_TRUE(fitted->bytes == expected.bytes);
    // The expected report is built from the step and factor the reference found, so a right file
    // with a wrong description still fails.
    const FitReport want = make_fit_report(*ladder, expected.step, expected.factor, c.image.width,
                                           c.image.height, expected.bytes.size(), limit);
    EXPECT_EQ(std::tie(r.bytes, r.width, r.height, r.percent, r.quality, r.colours),
              std::tie(want.bytes, want.width, want.height, want.percent, want.quality, want.colours));
    EXPECT_EQ(r.bytes, fitted->bytes.size());
    EXPECT_LE(r.bytes, limit);
    EXPECT_EQ(decoded_size(fitted->bytes, c.format), std::pair(r.width, r.height));
  }
}

// Attempts are encoded ahead and beside one another, and none twice; the answers are still
// those the search gave when it encoded each attempt in turn as it asked: the rung and picture
// size below are what it chose before anything was encoded ahead, and the bytes (or the
// smallest size of a TooBig) are those of a search in turn now. The cases go through each way
// of fitting: the first rung, a lower quality, fewer colours found by bisection, the scaling
// rung at a reduced size, and nothing small enough.
TEST(EncodeToFit, ChoosesWhatTheSearchInTurnChose) {
  struct Case {
    const char* name;
    bool photo;
    std::uint32_t width, height;
    SaveFormat format;
    Compression compression;
    std::uint64_t limit;
    const char* step;  // nullptr: TooBig
    std::uint32_t fitted_width, fitted_height;
  };
  // Limits and fitted sizes are fixed numbers that depend on what the encoders produce. A change
  // in encoder output can move a row to another rung or size even when the search is unchanged.
  const Case cases[] = {
      {"png lossless", false, 1280, 720, SaveFormat::Png, Compression::High, 90000, "Lossless", 1280, 720},
      {"png 256 colours", false, 800, 600, SaveFormat::Png, Compression::Low, 40000, "Colours(256)", 800, 600},
      {"png 64 colours", true, 800, 600, SaveFormat::Png, Compression::Medium, 200000, "Colours(64)", 800, 600},
      {"png scaled", true, 800, 600, SaveFormat::Png, Compression::Medium, 60000, "Colours(256)", 423, 317},
      {"png too big", true, 600, 400, SaveFormat::Png, Compression::Medium, 1000, nullptr, 0, 0},
      {"jpeg quality 75", true, 640, 480, SaveFormat::Jpeg, Compression::Medium, 40000, "Quality(75)", 640, 480},
      {"jpeg quality 55", true, 640, 480, SaveFormat::Jpeg, Compression::High, 20000, "Quality(55)", 640, 480},
      {"jpeg scaled", false, 1280, 720, SaveFormat::Jpeg, Compression::Low, 150000, "Quality(50)", 1249, 703},
      {"webp lossless", false, 1280, 720, SaveFormat::Webp, Compression::Medium, 50000, "Lossless", 1280, 720},
      {"webp scaled", true, 640, 480, SaveFormat::Webp, Compression::Medium, 100000, "Lossless", 305, 228},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RgbaImage image = c.photo ? test::photo_picture(c.width, c.height) : test::ui_picture(c.width, c.height);
    const auto ladder = fit_ladder(c.format, c.compression);
    auto in_turn = search_fit(*ladder, c.width, c.height, c.limit, [&](const FitStep& step, float factor) {
      return encode_step(image, step, factor, c.format, c.compression, 1.0f);
    });
    ASSERT_TRUE(in_turn);
    auto fitted = encode_to_fit(image, c.format, c.compression, 1.0f, c.limit);
    // With nothing small enough there are no bytes to compare. Both searches must fail and agree
    // on the smallest size, so a smaller attempt encoded ahead can't slip into the error unless
    // the search in turn reached it too.
    if (!c.step) {
      ASSERT_FALSE(in_turn->found);
      ASSERT_FALSE(fitted);
      EXPECT_EQ(fitted.error().kind, SaveError::Kind::TooBig);
      EXPECT_EQ(fitted.error().smallest, in_turn->smallest);
      continue;
    }
    ASSERT_TRUE(in_turn->found);
    ASSERT_TRUE(fitted && fitted->report);
    const FitFound& expected = *in_turn->found;
    // The reference is held to the table as well. A change to the shared search would move both
    // answers alike, and comparing them only with each other wouldn't show it.
    EXPECT_EQ(fit_step_text(expected.step), c.step);
    EXPECT_EQ(scale_size(c.width, c.height, expected.factor), std::pair(c.fitted_width, c.fitted_height));
    const FitReport& r = *fitted->report;
    EXPECT_EQ(std::pair(r.width, r.height), std::pair(c.fitted_width, c.fitted_height));
    EXPECT_EQ(r.bytes, expected.bytes.size());
    EXPECT_TRUE(fitted->bytes == expected.bytes);
    EXPECT_EQ(r.bytes, fitted->bytes.size()) << "the bytes answered are the ones measured";
    EXPECT_EQ(decoded_size(fitted->bytes, c.format), std::pair(r.width, r.height));
  }
}

// A picture without pixels makes the encoder fail. That must end as Other, not be taken for an
// attempt that was too large, and the encoder's text must survive in the detail.
TEST(EncodeToFit, AnEncoderFailureIsOtherWithItsText) {
  RgbaImage empty;
  auto fitted = encode_to_fit(empty, SaveFormat::Png, Compression::High, 1.0f, 1000);
  ASSERT_FALSE(fitted);
  EXPECT_EQ(fitted.error().kind, SaveError::Kind::Other);
  EXPECT_FALSE(fitted.error().detail.empty());
}

// Screen-sized pictures under a range of limits: every answer is either a file within the limit
// whose report matches its pixels, or TooBig with a smallest size above the limit. One test per
// picture and format, so they can run side by side.
struct ScreenCase {
  bool photo;
  std::uint32_t width, height;
  SaveFormat format;
};

// The fixture holds no state and only hands each test its case, so cases can run in any order or
// in separate processes.
class ScreenSizedFit : public testing::TestWithParam<ScreenCase> {};

TEST_P(ScreenSizedFit, FitsUnderARangeOfLimits) {
  const ScreenCase c = GetParam();
  const RgbaImage image = c.photo ? test::photo_picture(c.width, c.height) : test::ui_picture(c.width, c.height);
  // One limit is very tight for a screen-sized picture and the other is looser, so the same
  // picture is searched at two depths.
  for (std::uint64_t limit : {60000ull, 500000ull}) {
    SCOPED_TRACE(limit);
    auto fitted = encode_to_fit(image, c.format, Compression::Medium, 1.0f, limit);
    // Either outcome is accepted, since it depends on the picture and format, but a TooBig has to
    // be justified: its smallest size must lie above the limit.
    if (!fitted) {
      ASSERT_EQ(fitted.error().kind, SaveError::Kind::TooBig);
      EXPECT_GT(fitted.error().smallest, limit);
      continue;
    }
    ASSERT_TRUE(fitted->report);
    EXPECT_LE(fitted->bytes.size(), limit);
    EXPECT_EQ(fitted->report->bytes, fitted->bytes.size());
    EXPECT_EQ(fitted->report->percent, fit_percent(fitted->report->width, image.width));
    // These stay empty when decoding fails, and an empty optional never equals a number, so the
    // comparisons below also catch an unreadable file.
    std::optional<std::uint32_t> width, height;
    if (c.format == SaveFormat::Jpeg)
      if (auto d = test::decode_jpeg(fitted->bytes)) width = d->width, height = d->height;
    if (c.format == SaveFormat::Webp)
      if (auto d = test::decode_webp(fitted->bytes)) width = d->width, height = d->height;
    if (c.format == SaveFormat::Png)
      if (auto d = test::decode_png(fitted->bytes.data(), fitted->bytes.size())) width = d->width, height = d->height;
    EXPECT_EQ(width, fitted->report->width);
    EXPECT_EQ(height, fitted->report->height);
  }
}

// Every format on both pictures at 1920x1080; at 3840x2160 the user interface in every format
// and the photo as JPEG (its lossless searches take tens of seconds, which encode_bench measures).
std::vector<ScreenCase> screen_cases() {
  std::vector<ScreenCase> out;
  for (bool photo : {false, true})
    for (SaveFormat format : {SaveFormat::Jpeg, SaveFormat::Png, SaveFormat::Webp}) {
      out.push_back({photo, 1920, 1080, format});
      // This gives ten cases: all six pairs of picture and format at 1920x1080, and four at
      // 3840x2160.
      if (!photo || format == SaveFormat::Jpeg) out.push_back({photo, 3840, 2160, format});
    }
  return out;
}

// The last argument names each case, for example "ui1920x1080_png". GoogleTest needs these names
// to be unique and made of letters, digits and underscores, so the picture, size and format all
// take part.
INSTANTIATE_TEST_SUITE_P(Screens, ScreenSizedFit, testing::ValuesIn(screen_cases()),
                         [](const testing::TestParamInfo<ScreenCase>& info) {
                           const auto& c = info.param;
                           // Whatever is neither JPEG nor PNG is called webp, so a further format
                           // in screen_cases needs a name here or its cases would clash with those
                           // of WebP.
                           const char* format = c.format == SaveFormat::Jpeg ? "jpeg" : c.format == SaveFormat::Png ? "png" : "webp";
                           return std::string(c.photo ? "photo" : "ui") + std::to_string(c.width) + "x" +
                                  std::to_string(c.height) + "_" + format;
                         });

}  // namespace
}  // namespace tr::capture
