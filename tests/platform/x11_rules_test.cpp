// What the X server reports, turned into display values: the scale from Xft.dpi, the work area,
// and the server's pixels as frames (seen as RGBA).
#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "base/screen_frame.h"
#include "platform/linux/x11_display_rules.h"
#include "platform/linux/x11_pixels.h"

namespace tr::platform {
namespace {

// The scale is the Xft.dpi value divided by 96, so 144 gives 1.5 and 120 gives 1.25. The entry is
// found among other resources, with a tab or a space after the colon and with or without a final
// newline.
TEST(X11Scale, XftDpiOver96ElseOne) {
  // Zero, negative, non-numeric and out-of-range values fall back to 1.0 rather than producing an
  // unusable scale. When the entry appears twice the later one wins: 96 then 168 gives 168 / 96 =
  // 1.75.
  const std::vector<std::pair<std::string, double>> cases = {
      {"", 1.0},
      {"Xft.dpi:\t96\n", 1.0},
      {"Xft.dpi:\t144\n", 1.5},
      {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 2.0},
      {"Xft.dpi: 120", 1.25},
      {"Xft.dpi:\t0\n", 1.0},
      {"Xft.dpi:\t-96\n", 1.0},
      {"Xft.dpi:\tlarge\n", 1.0},
      {"Xft.dpi:\t1e-40\n", 1.0},   // a subnormal quotient
      {"Xft.dpi:\t1e50\n", 1.0},    // beyond a float
      {"Xcursor.size:\t96\n", 1.0},
      {"Xft.dpi:\t96\nXft.dpi:\t168\n", 1.75},
  };
  for (const auto& [resources, scale] : cases) EXPECT_DOUBLE_EQ(scale_from_resources(resources), scale) << resources;
}

TEST(X11WorkArea, TheDesktopsAreaCutToTheDisplayElseTheBounds) {
  // Four numbers per desktop, in the order x, y, width, height: desktop 0 starts at index 0,
  // desktop 1 at index 4.
  const std::vector<long> areas = {0, 32, 3200, 1048, 0, 0, 3200, 1080};
  EXPECT_EQ(desktop_work_area(areas, 0), (ScreenRect{0, 32, 3200, 1048}));
  EXPECT_EQ(desktop_work_area(areas, 1), (ScreenRect{0, 0, 3200, 1080}));
  // With no current desktop known, the first desktop's area is used.
  EXPECT_EQ(desktop_work_area(areas, std::nullopt), (ScreenRect{0, 32, 3200, 1048}));
  // Desktop 2 would need entries 8 to 11, but the list ends at 7. A negative index and an empty
  // list likewise give no area.
  EXPECT_EQ(desktop_work_area(areas, 2), std::nullopt);
  EXPECT_EQ(desktop_work_area(areas, -1), std::nullopt);
  EXPECT_EQ(desktop_work_area({}, 0), std::nullopt);
  // A zero width makes the area unusable even though its height is 100.
  EXPECT_EQ(desktop_work_area({0, 0, 0, 100}, 0), std::nullopt);

  const ScreenRect left{0, 0, 1920, 1080}, right{1920, 0, 1280, 1024};
  const std::optional<ScreenRect> panel_top = ScreenRect{0, 32, 3200, 1048};
  EXPECT_EQ(display_work_area(left, panel_top), (ScreenRect{0, 32, 1920, 1048}));
  // The area spans y 32 to 1080 but this display ends at 1024, leaving 1024 - 32 = 992 rows.
  EXPECT_EQ(display_work_area(right, panel_top), (ScreenRect{1920, 32, 1280, 992}));
  EXPECT_EQ(display_work_area(right, std::nullopt), right);
  EXPECT_EQ(display_work_area(right, ScreenRect{0, 0, 1920, 1080}), right);  // no overlap
  // Displays left of the origin have negative x, so the cut has to work on signed coordinates.
  EXPECT_EQ(display_work_area({-1280, 0, 1280, 1024}, ScreenRect{-1280, 0, 3200, 1000}),
            (ScreenRect{-1280, 0, 1280, 1000}));
}

// The server's pixels through a frame into RGBA.
std::vector<std::uint8_t> as_rgba(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
                                  std::uint32_t height, const PixelFormat& format) {
  // The frame has its own stride, separate from the source's, so both are passed to the
  // conversion.
  ScreenFrame frame = ScreenFrame::allocate(width, height);
  native_to_bgrx(pixels, stride, width, height, format, frame.data(), frame.stride());
  return frame_to_rgba(frame).pixels;
}

TEST(X11Pixels, EachServerLayoutBecomesOpaqueRgba) {
  // Two pixels, (10, 20, 30) and (200, 150, 100), in each layout.
  struct Case {
    PixelFormat format;
    // The unused byte of a 32-bit pixel varies (0, 77, 9) to show that it never reaches the alpha,
    // which must be 255.
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint8_t> want;
  };
  const std::vector<std::uint8_t> both = {10, 20, 30, 255, 200, 150, 100, 255};
  const std::vector<Case> cases = {
      {{32, 0xFF0000, 0xFF00, 0xFF, false}, {30, 20, 10, 0, 100, 150, 200, 77}, both},   // BGRX
      {{32, 0xFF0000, 0xFF00, 0xFF, true}, {0, 10, 20, 30, 9, 200, 150, 100}, both},     // XRGB, MSB first
      {{32, 0xFF, 0xFF00, 0xFF0000, false}, {10, 20, 30, 0, 200, 150, 100, 0}, both},    // RGBX
      {{24, 0xFF0000, 0xFF00, 0xFF, false}, {30, 20, 10, 100, 150, 200}, both},          // packed BGR
      // 5-6-5: (31, 63, 0) and (0, 0, 31), widened to full range.
      {{16, 0xF800, 0x07E0, 0x001F, false}, {0xE0, 0xFF, 0x1F, 0x00}, {255, 255, 0, 255, 0, 0, 255, 255}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    ASSERT_TRUE(pixel_format_supported(cases[i].format)) << i;
    // With a single row the whole buffer serves as the stride: 8, 6 or 4 bytes for two pixels.
    EXPECT_EQ(as_rgba(cases[i].bytes.data(), cases[i].bytes.size(), 2, 1, cases[i].format), cases[i].want)
        << "case " << i;
  }
}

TEST(X11Pixels, RowsArePickedByTheirStride) {
  // 1 × 2 pixels of BGRX in rows padded to 8 bytes.
  const std::vector<std::uint8_t> padded = {3, 2, 1, 0, 99, 99, 99, 99, 6, 5, 4, 0, 99, 99, 99, 99};
  // The second row starts at byte 8. Stepping by the pixel width alone would read the 99s as its
  // pixel. The default PixelFormat is read here as 32-bit BGRX.
  EXPECT_EQ(as_rgba(padded.data(), 8, 1, 2, PixelFormat{}),
            (std::vector<std::uint8_t>{1, 2, 3, 255, 4, 5, 6, 255}));
}

TEST(X11Pixels, UnsupportedFormatsAreRecognised) {
  EXPECT_FALSE(pixel_format_supported({8, 0xE0, 0x1C, 0x03, false}));
  EXPECT_FALSE(pixel_format_supported({32, 0x3FF00000, 0xFFC00, 0x3FF, false}));  // 10 bits a channel
  EXPECT_FALSE(pixel_format_supported({32, 0, 0xFF00, 0xFF, false}));
  // The red mask is split in two runs and also overlaps the green one, so no single shift could
  // extract it.
  EXPECT_FALSE(pixel_format_supported({32, 0xF0F000, 0xFF00, 0xFF, false}));
}

TEST(X11Pixels, PointerPixelsLoseTheirPremultiplication) {
  // Each colour is multiplied by 255 / alpha and rounded: 0x40 under alpha 0x80 is 64 * 255 / 128
  // = 127.5, giving 128. Input has alpha in the top byte, output has it last.
  const std::vector<std::pair<std::uint32_t, std::array<std::uint8_t, 4>>> cases = {
      {0xFF102030, {0x10, 0x20, 0x30, 0xFF}},
      {0x00000000, {0, 0, 0, 0}},
      {0x00FFFFFF, {0, 0, 0, 0}},        // no alpha: nothing to show
      {0x80808080, {255, 255, 255, 128}},
      {0x80404040, {128, 128, 128, 128}},
      {0x40FF0000, {255, 0, 0, 64}},     // a colour above its alpha is clamped
  };
  for (const auto& [argb, rgba] : cases) EXPECT_EQ(unpremultiply_argb(argb), rgba) << std::hex << argb;
}

}  // namespace
}  // namespace tr::platform
