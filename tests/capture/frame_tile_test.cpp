// get_frame_tile: the pieces of the frozen frame the overlay's loupe asks for, cut at the
// frame's edges, and the requests it refuses.
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "base/screen_frame.h"
#include "capture/capture_commands.h"
#include "capture/captured_frame.h"
#include "support/state_fixture.h"

namespace tr::capture {
namespace {

using shell::Json;

constexpr const char* kOutside =
    "That part of the screenshot can't be read: it lies outside the picture or is too large.";
constexpr const char* kExpired = "This capture has expired. Press the shortcut to take a new one.";

// A frame whose pixel (x, y) is rgb(x, y, x ^ y): every pixel of a small frame its own. The
// unused byte holds 7, which the page never sees.
ScreenFrame numbered(std::uint32_t width, std::uint32_t height) {
  ScreenFrame frame = ScreenFrame::allocate(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      frame.set_rgb(x, y, (x & 255u) << 16 | (y & 255u) << 8 | ((x ^ y) & 255u));
      frame.row(y)[x * 4u + 3u] = 7;
    }
  }
  return frame;
}

// The RGBA bytes of the rectangle of a numbered frame, rows top to bottom.
shell::Bytes numbered_bytes(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  shell::Bytes out;
  for (std::uint32_t row = y; row < y + h; ++row) {
    for (std::uint32_t col = x; col < x + w; ++col) {
      out.insert(out.end(), {static_cast<std::uint8_t>(col), static_cast<std::uint8_t>(row),
                             static_cast<std::uint8_t>(col ^ row), 255});
    }
  }
  return out;
}

struct Fixture : test::StateFixture {
  Fixture() : StateFixture(register_overlay_commands) {}

  void hold(const std::string& label, ScreenFrame image) {
    CapturedFrame frame;
    frame.bounds = {0, 0, image.width(), image.height()};
    frame.image = std::move(image);
    (**state->frames.lock())[label] = frame;
  }

  Result<shell::Answer> tile(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                             const std::string& label = "overlay-1") {
    return app.call(table, "get_frame_tile", {{"x", x}, {"y", y}, {"width", w}, {"height", h}}, label);
  }
};

TEST(GetFrameTile, AnswersTheRectangleCutAtTheFramesEdges) {
  Fixture f;
  f.hold("overlay", numbered(3, 3));
  f.hold("overlay-1", numbered(7, 5));
  struct Case {
    std::uint32_t x, y, w, h;
    std::uint32_t want_w, want_h;  // the part inside the frame
  } cases[] = {
      {2, 1, 3, 2, 3, 2},    // inside
      {0, 0, 7, 5, 7, 5},    // the whole frame
      {6, 4, 1, 1, 1, 1},    // the last pixel
      {5, 3, 64, 64, 2, 2},  // over the right and bottom edges
      {0, 4, 4, 64, 4, 1},   // over the bottom edge only
      {6, 0, 64, 3, 1, 3},   // over the right edge only
  };
  for (const auto& c : cases) {
    auto answer = f.tile(c.x, c.y, c.w, c.h);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_bytes);
    EXPECT_EQ(answer->bytes, numbered_bytes(c.x, c.y, c.want_w, c.want_h))
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
  // Each overlay gets its own display's frame.
  auto own = f.tile(1, 1, 5, 5, "overlay");
  ASSERT_TRUE(own) << own.error();
  EXPECT_EQ(own->bytes, numbered_bytes(1, 1, 2, 2));
}

TEST(GetFrameTile, TakesUpTo256PixelsEachWay) {
  Fixture f;
  f.hold("overlay-1", numbered(300, 260));
  auto largest = f.tile(10, 4, 256, 256);
  ASSERT_TRUE(largest) << largest.error();
  EXPECT_EQ(largest->bytes, numbered_bytes(10, 4, 256, 256));
}

TEST(GetFrameTile, RefusesEmptyOversizedAndOutsideRequests) {
  Fixture f;
  f.hold("overlay-1", numbered(300, 260));
  struct Case {
    std::uint32_t x, y, w, h;
  } cases[] = {
      {0, 0, 0, 10},   {0, 0, 10, 0},   {0, 0, 257, 10}, {0, 0, 10, 257},
      {300, 0, 1, 1},  {0, 260, 1, 1},  {4000, 4000, 64, 64},
  };
  for (const auto& c : cases) {
    auto answer = f.tile(c.x, c.y, c.w, c.h);
    ASSERT_FALSE(answer) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    EXPECT_EQ(answer.error(), kOutside);
  }
  // A negative corner is no frame pixel.
  auto negative =
      f.app.call(f.table, "get_frame_tile", {{"x", -1}, {"y", 0}, {"width", 4}, {"height", 4}}, "overlay-1");
  ASSERT_FALSE(negative);
  EXPECT_NE(negative.error().find("invalid args `x` for command `get_frame_tile`"), std::string::npos)
      << negative.error();
  auto missing = f.app.call(f.table, "get_frame_tile", {{"x", 0}, {"y", 0}, {"width", 4}}, "overlay-1");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "invalid args `height` for command `get_frame_tile`: command get_frame_tile missing required "
            "key height");
}

TEST(GetFrameTile, AnOverlayWithoutAPictureHearsWhy) {
  Fixture f;
  f.hold("overlay", numbered(4, 4));
  auto expired = f.tile(0, 0, 2, 2, "overlay-1");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), kExpired);

  f.hold("overlay-1", ScreenFrame{});
  auto empty = f.tile(0, 0, 2, 2, "overlay-1");
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(),
            "This display gave an empty picture. Press the shortcut to try again; if it keeps happening, "
            "restart Tessarune.");
}

}  // namespace
}  // namespace tr::capture
