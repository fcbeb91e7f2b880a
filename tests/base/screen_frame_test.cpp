// Frames in the server's layout: RGBA made of any part of one (exact, opaque, nothing written
// past the end), and the pool that hands their buffers out again.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <tuple>
#include <vector>

#include "base/frame_pool.h"
#include "base/screen_frame.h"

namespace tr {
namespace {

// A frame whose every byte differs from its neighbours', the unused ones included, in rows
// padded by `pad` bytes.
ScreenFrame busy_frame(std::uint32_t width, std::uint32_t height, std::size_t pad) {
  const std::size_t stride = std::size_t{width} * 4 + pad;
  auto memory = std::make_shared<std::vector<std::uint8_t>>(stride * height);
  for (std::size_t i = 0; i < memory->size(); ++i) (*memory)[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  return ScreenFrame(width, height, stride, memory->data(), memory);
}

TEST(BgrxToRgba, EveryCountSwapsRedAndBlueSetsAlphaAndStopsAtTheEnd) {
  // Counts around each step the conversion takes (one, four and sixteen pixels at a time).
  const ScreenFrame frame = busy_frame(80, 1, 0);
  for (std::size_t count = 0; count <= 70; ++count) {
    std::vector<std::uint8_t> out(count * 4 + 16, 0x3C);
    bgrx_to_rgba(frame.data() + 4, out.data(), count);  // from an address not 16-byte aligned
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* in = frame.data() + 4 + i * 4;
      ASSERT_EQ(out[i * 4], in[2]) << count << " " << i;
      ASSERT_EQ(out[i * 4 + 1], in[1]) << count << " " << i;
      ASSERT_EQ(out[i * 4 + 2], in[0]) << count << " " << i;
      ASSERT_EQ(out[i * 4 + 3], 255) << count << " " << i;
    }
    for (std::size_t i = count * 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0x3C) << "past the end, " << count;
  }
}

TEST(FrameToRgba, AnyRectangleOfAnyFrameComesOutExact) {
  struct Case {
    std::uint32_t width, height;
    std::size_t pad;
    std::uint32_t x, y, w, h;
  };
  const std::vector<Case> cases = {
      {1, 1, 0, 0, 0, 1, 1},          {7, 5, 0, 0, 0, 7, 5},       {7, 5, 12, 0, 0, 7, 5},
      {7, 5, 12, 3, 2, 4, 3},         {37, 9, 4, 5, 1, 17, 8},     {37, 9, 4, 36, 8, 1, 1},
      {33, 3, 8, 1, 0, 32, 3},        {2500, 3, 20, 3, 1, 2497, 2},  // rows longer than a piece
      {2048, 2, 0, 0, 0, 2048, 2},
  };
  for (const auto& c : cases) {
    const ScreenFrame frame = busy_frame(c.width, c.height, c.pad);
    const RgbaImage out = frame_to_rgba(frame, c.x, c.y, c.w, c.h);
    ASSERT_EQ(out.width, c.w);
    ASSERT_EQ(out.height, c.h);
    ASSERT_EQ(out.pixels.size(), std::size_t{c.w} * c.h * 4);
    int wrong = 0;
    for (std::uint32_t y = 0; y < c.h; ++y)
      for (std::uint32_t x = 0; x < c.w; ++x) {
        const std::uint8_t* p = out.pixels.data() + (std::size_t{y} * c.w + x) * 4;
        const std::uint32_t rgb = frame.rgb(c.x + x, c.y + y);
        if (p[0] != (rgb >> 16 & 0xFF) || p[1] != (rgb >> 8 & 0xFF) || p[2] != (rgb & 0xFF) || p[3] != 255)
          ++wrong;
      }
    EXPECT_EQ(wrong, 0) << c.width << "x" << c.height << " at " << c.x << "," << c.y << " " << c.w << "x"
                        << c.h;
  }
  const RgbaImage whole = frame_to_rgba(busy_frame(9, 4, 8));
  EXPECT_EQ(whole.pixels, frame_to_rgba(busy_frame(9, 4, 8), 0, 0, 9, 4).pixels);
  EXPECT_TRUE(frame_to_rgba(ScreenFrame{}).pixels.empty());
}

TEST(ScreenFrame, CopiesShareThePixelsAndKeepThemAlive) {
  std::weak_ptr<std::vector<std::uint8_t>> watch;
  ScreenFrame copy;
  {
    auto memory = std::make_shared<std::vector<std::uint8_t>>(16, 0);
    watch = memory;
    ScreenFrame frame(2, 2, 8, memory->data(), memory);
    copy = frame;
    frame.set_rgb(1, 1, 0x123456);
    EXPECT_TRUE(copy.shares_pixels_with(frame));
    EXPECT_FALSE(copy.shares_pixels_with(ScreenFrame::allocate(2, 2)));
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(copy.rgb(1, 1), 0x123456u);
  copy = {};
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(ScreenFrame{}.shares_pixels_with(ScreenFrame{}));
}

TEST(FramePool, AReturnedBufferOfTheSameSizeIsHandedOutAgain) {
  FramePool pool;
  pool.keep_sizes({{64, 32}});
  const std::uint8_t* first = nullptr;
  {
    ScreenFrame a = pool.lease(64, 32);
    first = a.data();
    EXPECT_EQ(a.stride(), 64u * 4);
    ScreenFrame copy = a;
    a = {};
    EXPECT_EQ(pool.idle_count(), 0u);  // a copy still holds it
  }
  EXPECT_EQ(pool.idle_count(), 1u);
  ScreenFrame again = pool.lease(64, 32);
  EXPECT_EQ(again.data(), first);
  EXPECT_EQ(pool.idle_count(), 0u);
  // The same number of bytes in another shape is the same buffer.
  again = {};
  EXPECT_EQ(pool.lease(32, 64).data(), first);
}

TEST(FramePool, ABufferOfAnotherSizeIsNotHandedOut) {
  FramePool pool;
  pool.keep_sizes({{64, 32}, {16, 16}});
  const std::uint8_t* big = nullptr;
  {
    ScreenFrame a = pool.lease(64, 32);
    big = a.data();
  }
  ScreenFrame small = pool.lease(16, 16);
  EXPECT_NE(small.data(), big);
  EXPECT_EQ(pool.idle_count(), 1u);  // the big one still waits
  EXPECT_EQ(pool.lease(64, 32).data(), big);
}

TEST(FramePool, ABufferStillHeldIsNeverHandedOutTwice) {
  FramePool pool;
  pool.keep_sizes({{8, 8}, {8, 8}, {8, 8}});
  std::vector<ScreenFrame> held;
  std::set<const std::uint8_t*> seen;
  for (int round = 0; round < 3; ++round) {
    for (int i = 0; i < 4; ++i) {
      held.push_back(pool.lease(8, 8));
      EXPECT_TRUE(seen.insert(held.back().data()).second) << "round " << round << ", frame " << i;
    }
    held.clear();  // all back at once: some kept, the rest let go of
    seen.clear();
  }
}

TEST(FramePool, IdleBuffersStayBoundedByTheDisplays) {
  // width, height of each display; frames leased of each size (and of others), all let go.
  struct Case {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> displays;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> leased;
    std::size_t idle;
  };
  const std::vector<Case> cases = {
      {{}, {{4, 4}, {8, 8}, {16, 16}}, 1},                                   // nothing known: one spare
      {{{4, 4}}, {{4, 4}, {4, 4}, {4, 4}}, 2},                               // one per display, one spare
      {{{4, 4}, {8, 8}}, {{4, 4}, {8, 8}, {16, 16}, {32, 32}, {2, 2}}, 3},   // others share the spare
      {{{4, 4}, {4, 4}}, {{4, 4}, {4, 4}, {4, 4}, {4, 4}}, 3},               // two displays alike
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    FramePool pool;
    pool.keep_sizes(cases[i].displays);
    {
      std::vector<ScreenFrame> frames;
      for (const auto& [w, h] : cases[i].leased) frames.push_back(pool.lease(w, h));
    }
    EXPECT_EQ(pool.idle_count(), cases[i].idle) << "case " << i;
  }
}

TEST(FramePool, ANewLayoutLetsGoOfTheOldSizes) {
  FramePool pool;
  pool.keep_sizes({{4, 4}, {8, 8}});
  { std::vector<ScreenFrame> frames{pool.lease(4, 4), pool.lease(8, 8), pool.lease(8, 8)}; }
  EXPECT_EQ(pool.idle_count(), 3u);
  pool.keep_sizes({{16, 16}});  // the displays changed: one old buffer stays as the spare
  EXPECT_EQ(pool.idle_count(), 1u);
  ScreenFrame fresh = pool.lease(16, 16);
  EXPECT_EQ(pool.idle_count(), 1u);
}

TEST(FramePool, FramesOutlivingThePoolStillFreeTheirMemory) {
  ScreenFrame frame;
  {
    FramePool pool;
    frame = pool.lease(4, 4);
  }
  frame.set_rgb(3, 3, 0xABCDEF);
  EXPECT_EQ(frame.rgb(3, 3), 0xABCDEFu);
  frame = {};  // nothing to return to: let go of (checked by the sanitizers)
}

}  // namespace
}  // namespace tr
