// Cutting regions out of frozen frames, and the scale a capture leaves the program at.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <tuple>
#include <vector>

#include "capture/region_grab.h"
#include "support/screen_frames.h"

namespace tr::capture {
namespace {

// A frame whose pixel (x, y) reads red x, green y, blue 7 (its unused bytes 0).
CapturedFrame frame(std::uint32_t w, std::uint32_t h, float scale = 1.0f) {
  RgbaImage image;
  image.width = w;
  image.height = h;
  // Rows go in from the top, so the bytes end up in row order. The casts keep the low 8 bits: x
  // and y would repeat from 256 on, so frames here stay small enough for each pixel to name its
  // place.
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x)
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7, 0});
  CapturedFrame f;
  f.image = test::frame_of(image);
  f.scale = scale;
  return f;
}

void store(Guarded<FrameMap>& frames, const std::string& label, CapturedFrame f) {
  auto held = frames.lock();
  // A failed ASSERT leaves only this helper, not the test that called it, which then runs on
  // without the frame.
  ASSERT_TRUE(held);
  (**held)[label] = std::move(f);
}

// Breaks a lock by letting an exception unwind past the held guard. The exception is caught here
// so the test goes on, but later lock() calls on the same object fail, which is why tests do this
// last.
template <class T>
void poison(Guarded<T>& guarded) {
  try {
    auto held = guarded.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
}

TEST(ClampRegion, NeverEmptyAndNeverOutsideTheFrame) {
  using R = shell::Region;
  // Each pair is the input and the expected result in a 10 × 6 frame. {3, 2, 100, 100} keeps 10 -
  // 3 = 7 columns and 6 - 2 = 4 rows. In the last pair x + w would wrap round in 32 bits, so the
  // result must not rest on that sum.
  const std::vector<std::tuple<R, R>> cases = {
      {{2, 1, 3, 2}, {2, 1, 3, 2}},        // inside: unchanged
      {{0, 0, 0, 0}, {0, 0, 1, 1}},        // zero size: one pixel
      {{9, 0, 5, 1}, {9, 0, 1, 1}},        // at the right edge: the last column
      {{50, 50, 5, 5}, {9, 5, 1, 1}},      // beyond both edges: the last column and row
      {{3, 2, 100, 100}, {3, 2, 7, 4}},    // larger than the frame: cut at its edges
      {{0, 5, 10, 0}, {0, 5, 10, 1}},      // zero height on the last row
      {{4294967295u, 4294967295u, 4294967295u, 4294967295u}, {9, 5, 1, 1}},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clamp_region(in, 10, 6), want) << in.x << "," << in.y;
}

TEST(GrabRegion, CopiesTheClampedPixelsOfTheLabelsFrame) {
  Guarded<FrameMap> frames;
  store(frames, "overlay", frame(10, 6));
  // Taking this 4 × 4 frame by mistake would give a single pixel, not the 2 × 2 expected below.
  store(frames, "overlay-1", frame(4, 4));
  auto part = grab_region(frames, "overlay", {8, 4, 5, 5});
  ASSERT_TRUE(part) << part.error();
  ASSERT_EQ(part->width, 2u);
  ASSERT_EQ(part->height, 2u);
  // Alpha is 255 although the frame's fourth byte is 0: the copy is made opaque.
  const std::vector<std::uint8_t> want = {8, 4, 7, 255, 9, 4, 7, 255, 8, 5, 7, 255, 9, 5, 7, 255};
  EXPECT_EQ(part->pixels, want);

  // Column 12 is moved back to 9 and the zero width becomes 1, leaving rows 1 and 2.
  auto column = grab_region(frames, "overlay", {12, 1, 0, 2});
  ASSERT_TRUE(column);
  EXPECT_EQ(column->pixels, (std::vector<std::uint8_t>{9, 1, 7, 255, 9, 2, 7, 255}));
  // The frame itself is left as it was.
  auto held = frames.lock();
  const ScreenFrame& whole = (**held)["overlay"].image;
  EXPECT_EQ(whole.width(), 10u);
  EXPECT_EQ(whole.height(), 6u);
  EXPECT_EQ(whole.rgb(9, 5), 0x090507u);
  EXPECT_EQ(whole.row(5)[9 * 4 + 3], 0u);
}

TEST(GrabRegion, FailsWithTheSentenceOfEachProblem) {
  Guarded<FrameMap> frames;
  // A frame that is held but has no pixels must give another sentence than a label with no frame.
  store(frames, "overlay", frame(0, 0));
  auto missing = grab_region(frames, "overlay-2", {0, 0, 1, 1});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "This capture has expired. Press the shortcut to take a new one.");
  auto empty = grab_region(frames, "overlay", {0, 0, 1, 1});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error(),
            "This display gave an empty picture. Press the shortcut to try again; if it keeps happening, restart Tessarune.");
  poison(frames);
  auto broken = grab_region(frames, "overlay", {0, 0, 1, 1});
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "poisoned lock: another task failed inside");
}

TEST(CaptureScale, FirstRuleThatAppliesWins) {
  Guarded<FrameMap> frames;
  Guarded<std::optional<editor::EditorSession>> editor;
  store(frames, "overlay", frame(2, 2, 1.5f));
  EXPECT_EQ(capture_scale(true, frames, editor, "overlay"), 1.0f);    // saveAt1x
  EXPECT_EQ(capture_scale(false, frames, editor, "overlay"), 1.5f);   // the frame's scale
  EXPECT_EQ(capture_scale(false, frames, editor, "editor"), 1.0f);    // nothing: 1.0
  {
    // The block ends the guard's life before capture_scale needs the same lock.
    auto held = editor.lock();
    editor::EditorSession session;
    session.scale = 2.25;
    **held = session;
  }
  EXPECT_EQ(capture_scale(false, frames, editor, "editor"), 2.25f);   // the editor session's
  EXPECT_EQ(capture_scale(false, frames, editor, "overlay"), 1.5f);   // a frame comes first
  EXPECT_EQ(capture_scale(true, frames, editor, "editor"), 1.0f);
  // A broken frames lock skips to the editor session.
  poison(frames);
  // The 1.5 frame is still stored but can't be reached, so the session's 2.25 answers.
  EXPECT_EQ(capture_scale(false, frames, editor, "overlay"), 2.25f);
  poison(editor);
  EXPECT_EQ(capture_scale(false, frames, editor, "overlay"), 1.0f);
}

TEST(ScaleTo1x, ReducesOnlyWithTheSettingOnAndAFrameAboveOnePercent) {
  Guarded<FrameMap> frames;
  store(frames, "overlay", frame(4, 4, 2.0f));
  // Exactly one percent above 1 is the boundary and must not reduce.
  store(frames, "overlay-1", frame(4, 4, 1.01f));
  RgbaImage picture;
  picture.width = 200;
  picture.height = 100;
  picture.pixels.assign(200u * 100u * 4u, 90);

  const std::vector<std::tuple<bool, std::string, std::uint32_t, std::uint32_t>> cases = {
      {false, "overlay", 200, 100}, {true, "overlay", 100, 50}, {true, "overlay-1", 200, 100},
      {true, "editor", 200, 100},   {true, "gone", 200, 100},
  };
  for (const auto& [on, label, w, h] : cases) {
    // The same picture serves every case, so a call that shrank it in place would fail the cases
    // after it.
    const auto out = scale_to_1x(on, frames, label, picture);
    EXPECT_EQ(out.width, w) << label << " " << on;
    EXPECT_EQ(out.height, h) << label << " " << on;
  }
  poison(frames);
  // With a working lock the 2.0 frame would halve this to 100; a broken one leaves the size alone.
  EXPECT_EQ(scale_to_1x(true, frames, "overlay", picture).width, 200u);
}

}  // namespace
}  // namespace tr::capture
