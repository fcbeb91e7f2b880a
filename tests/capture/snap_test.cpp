// Snapping to edges: the edge maps of a picture, the candidate and side tests, the search on
// drawn pictures (boxes, borders, uniform areas), and `snap_at` with its cache of maps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "capture/edge_maps.h"
#include "capture/imaging/capture_error.h"
#include "capture/overlay_windows.h"
#include "capture/snap.h"
#include "capture/snap_commands.h"
#include "support/state_fixture.h"

namespace tr::shell {
// Rectangles print as x,y wxh in failure messages.
static void PrintTo(const Region& r, std::ostream* out) {
  *out << r.x << "," << r.y << " " << r.w << "x" << r.h;
}
}  // namespace tr::shell

namespace tr::capture {
namespace {

using shell::Json;
using shell::Region;

constexpr const char* kExpired = "This capture has expired. Press the shortcut to take a new one.";
constexpr std::uint8_t kLight = 220, kDark = 40;

// A grey frame to draw on; a grey pixel's luminance is its grey level. Rows are `pad` pixels
// longer than the picture, the extra bytes black.
struct Picture {
  std::uint32_t width, height;
  ScreenFrame frame;

  Picture(std::uint32_t w, std::uint32_t h, std::uint8_t grey = kLight, std::uint32_t pad = 0)
      : width(w), height(h) {
    const std::size_t stride = (std::size_t{w} + pad) * 4;
    auto memory = std::make_shared<std::vector<std::uint8_t>>(stride * h, 0);
    frame = ScreenFrame(w, h, stride, memory->data(), memory);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) set(x, y, grey, grey, grey);
  }
  // The unused byte of a pixel may hold anything.
  void set(std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g, std::uint8_t b,
           std::uint8_t unused = 255) {
    std::uint8_t* p = frame.row(y) + std::size_t{x} * 4;
    p[0] = b, p[1] = g, p[2] = r, p[3] = unused;
  }
  // Fills columns [x, x + w) of rows [y, y + h).
  Picture& fill(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                std::uint8_t grey = kDark) {
    for (std::uint32_t r = y; r < y + h; ++r)
      for (std::uint32_t c = x; c < x + w; ++c) set(c, r, grey, grey, grey);
    return *this;
  }
  // A one-pixel line at columns left and right and rows top and bottom.
  Picture& outline(std::uint32_t left, std::uint32_t top, std::uint32_t right,
                   std::uint32_t bottom) {
    fill(left, top, right - left + 1, 1);
    fill(left, bottom, right - left + 1, 1);
    fill(left, top, 1, bottom - top + 1);
    return fill(right, top, 1, bottom - top + 1);
  }
  EdgeMaps maps() const { return build_edge_maps(frame); }
};

// Maps of the given size with edges only where the test puts them.
EdgeMaps blank_maps(std::uint32_t width, std::uint32_t height) {
  EdgeMaps maps;
  maps.width = width;
  maps.height = height;
  maps.vertical_edges.assign(std::size_t{width} * height, 0);
  maps.horizontal_edges.assign(std::size_t{width} * height, 0);
  return maps;
}

TEST(Luminance, WeighsRedGreenAndBlue) {
  EXPECT_EQ(luminance(255, 0, 0), 76);
  EXPECT_EQ(luminance(0, 255, 0), 149);
  EXPECT_EQ(luminance(0, 0, 255), 28);
  EXPECT_EQ(luminance(255, 255, 255), 255);
  EXPECT_EQ(luminance(100, 100, 100), 100);
}

TEST(BuildEdgeMaps, MarksStepsOfSixteenOrMoreFromTheLeftAndFromAbove) {
  // Row 0: 100, 116 (+16), 101 (-15), 85 (-16); row 1 the same shifted by +15, +16, -16, 0.
  // The unused byte differs everywhere and counts for nothing.
  Picture p(4, 2);
  const std::uint8_t row0[] = {100, 116, 101, 85}, row1[] = {115, 132, 85, 85};
  for (std::uint32_t x = 0; x < 4; ++x) {
    p.set(x, 0, row0[x], row0[x], row0[x], static_cast<std::uint8_t>(x * 80));
    p.set(x, 1, row1[x], row1[x], row1[x], static_cast<std::uint8_t>(255 - x * 80));
  }
  const EdgeMaps maps = p.maps();
  EXPECT_EQ(maps.width, 4u);
  EXPECT_EQ(maps.height, 2u);
  EXPECT_EQ(maps.vertical_edges, (std::vector<std::uint8_t>{0, 1, 0, 1, 0, 1, 1, 0}));
  EXPECT_EQ(maps.horizontal_edges, (std::vector<std::uint8_t>{0, 0, 0, 0, 0, 1, 1, 0}));
}

TEST(BuildEdgeMaps, ComparesLuminanceNotChannels) {
  // Pure red beside a grey of its luminance: no edge although every channel differs.
  Picture p(2, 1);
  p.set(0, 0, 255, 0, 0);
  p.set(1, 0, 76, 76, 76);
  EXPECT_EQ(p.maps().vertical_edges, (std::vector<std::uint8_t>{0, 0}));
}

TEST(BuildEdgeMaps, ReadsBlueWhereTheFrameKeepsIt) {
  // Pure blue beside the grey of its luminance (28): no edge. Taken for red it would weigh 76.
  Picture p(2, 1);
  p.set(0, 0, 0, 0, 255);
  p.set(1, 0, 28, 28, 28);
  EXPECT_EQ(p.maps().vertical_edges, (std::vector<std::uint8_t>{0, 0}));
}

TEST(BuildEdgeMaps, RowsAreReadByTheFramesStrideAtEveryWidth) {
  // The same boxes on frames with and without padded rows, at widths around the block length
  // the passes work in: the maps agree, and the padding never shows as an edge.
  for (std::uint32_t width : {1u, 31u, 32u, 33u, 70u}) {
    Picture plain(width, 5), padded(width, 5, kLight, 3);
    for (Picture* p : {&plain, &padded}) {
      p->fill(0, 1, width, 1);
      if (width > 3) p->fill(width - 2, 0, 1, 5, 0);
    }
    const EdgeMaps a = plain.maps(), b = padded.maps();
    EXPECT_EQ(b.width, width);
    EXPECT_EQ(a.vertical_edges, b.vertical_edges) << width;
    EXPECT_EQ(a.horizontal_edges, b.horizontal_edges) << width;
    EXPECT_EQ(b.vertical(0, 1), 0) << width;
    EXPECT_EQ(b.horizontal(0, 1), 1) << width;
  }
}

TEST(BuildEdgeMaps, AFrameWithoutPixelsGivesEmptyMaps) {
  for (const ScreenFrame& frame : {ScreenFrame{}, ScreenFrame::allocate(0, 4), ScreenFrame::allocate(4, 0)}) {
    const EdgeMaps maps = build_edge_maps(frame);
    EXPECT_EQ(maps.width, 0u);
    EXPECT_TRUE(maps.vertical_edges.empty());
    EXPECT_FALSE(find_snap_rect(maps, 1, 1));
  }
}

TEST(SnapCovered, HoldsForThreeQuartersOfTheBand) {
  struct Case {
    std::uint32_t band, edges;
    bool holds;
  } cases[] = {{16, 12, true}, {16, 11, false}, {10, 7, true}, {10, 6, false}, {3, 2, true},
               {3, 1, false},  {1, 0, true}};
  for (const auto& c : cases) {
    EdgeMaps maps = blank_maps(20, 20);
    for (std::uint32_t i = 0; i < c.edges; ++i) {
      maps.vertical_edges[std::size_t{2 + i} * 20 + 5] = 1;    // column 5, rows from 2
      maps.horizontal_edges[std::size_t{5} * 20 + 2 + i] = 1;  // row 5, columns from 2
    }
    // An edge beside the band or beside the line counts for nothing.
    maps.vertical_edges[std::size_t{2 + c.band} * 20 + 5] = 1;
    maps.vertical_edges[std::size_t{2} * 20 + 6] = 1;
    maps.horizontal_edges[std::size_t{5} * 20 + 2 + c.band] = 1;
    maps.horizontal_edges[std::size_t{6} * 20 + 2] = 1;
    EXPECT_EQ(snap_column_covered(maps, 5, 2, 2 + c.band), c.holds) << c.band << " " << c.edges;
    EXPECT_EQ(snap_row_covered(maps, 5, 2, 2 + c.band), c.holds) << c.band << " " << c.edges;
  }
}

TEST(SnapRun, HoldsForEightyTwoPercentOfTheSideWithinOnePixel) {
  struct Case {
    std::uint32_t line;  // the tested column and row
    std::uint32_t length, edges;
    int offset;          // where the edges are: -1, 0 or +1 from the line
    bool holds;
  } cases[] = {
      {10, 100, 82, 0, true},  {10, 100, 81, 0, false}, {10, 50, 41, -1, true},
      {10, 50, 40, 1, false},  {10, 50, 41, 1, true},   {0, 50, 41, 1, true},
      {119, 50, 41, -1, true},
  };
  for (const auto& c : cases) {
    EdgeMaps maps = blank_maps(120, 120);
    const auto at = static_cast<std::uint32_t>(static_cast<int>(c.line) + c.offset);
    for (std::uint32_t i = 0; i < c.edges; ++i) {
      maps.vertical_edges[std::size_t{5 + i} * 120 + at] = 1;
      maps.horizontal_edges[std::size_t{at} * 120 + 5 + i] = 1;
    }
    EXPECT_EQ(snap_column_run(maps, c.line, 5, 5 + c.length), c.holds) << c.line << " " << c.edges;
    EXPECT_EQ(snap_row_run(maps, c.line, 5, 5 + c.length), c.holds) << c.line << " " << c.edges;
  }
  // A row with edges at two of the three lines counts once.
  EdgeMaps maps = blank_maps(30, 30);
  for (std::uint32_t r = 0; r < 10; ++r) {
    maps.vertical_edges[std::size_t{r} * 30 + 9] = 1;
    maps.vertical_edges[std::size_t{r} * 30 + 11] = 1;
  }
  EXPECT_FALSE(snap_column_run(maps, 10, 0, 20));
  EXPECT_TRUE(snap_column_run(maps, 10, 0, 12));
  // Edges two columns away count for nothing.
  EXPECT_FALSE(snap_column_run(maps, 7, 0, 10));
  EXPECT_FALSE(snap_column_run(maps, 13, 0, 10));
}

// The outlined box of about 100 × 60 pixels, nothing else nearby.
Picture outlined_box() { return Picture(300, 200).outline(100, 70, 200, 130); }

TEST(FindSnapRect, AnswersTheRectangleAroundThePoint) {
  struct Case {
    const char* name;
    Picture picture;
    std::uint32_t x, y;
    std::optional<Region> rect;
  } cases[] = {
      {"outlined box: its inside", outlined_box(), 150, 100, Region{101, 71, 99, 59}},
      {"sides 14 apart", Picture(100, 100).fill(40, 35, 14, 30), 47, 50, Region{40, 35, 14, 30}},
      {"sides 13 apart", Picture(100, 100).fill(40, 35, 13, 30), 47, 50, std::nullopt},
      {"top and bottom 14 apart", Picture(100, 100).fill(35, 40, 30, 14), 50, 47,
       Region{35, 40, 30, 14}},
      {"top and bottom 13 apart", Picture(100, 100).fill(35, 40, 30, 13), 50, 47, std::nullopt},
      // 180 × 100 allows floor(18000 × 0.85) = 15300 = 170 × 90.
      {"area exactly the limit", Picture(180, 100).fill(5, 5, 170, 90), 90, 50,
       Region{5, 5, 170, 90}},
      {"area above the limit", Picture(180, 100).fill(5, 5, 171, 90), 90, 50, std::nullopt},
      {"a frame-filling border", Picture(180, 100).outline(0, 0, 179, 99), 90, 50, std::nullopt},
      {"nested boxes: the inner one",
       Picture(400, 300).outline(50, 30, 350, 270).outline(150, 110, 250, 190), 200, 150,
       Region{151, 111, 99, 79}},
      {"a point between nested boxes: the outer one",
       Picture(400, 300).outline(50, 30, 350, 270).outline(150, 110, 250, 190), 100, 150,
       Region{51, 31, 299, 239}},
      // The bands reach 8 rows (columns) before the point and 7 after it: 12 of the 16 rows
      // beside a box's side must be in it.
      {"3 rows below a box's top", Picture(100, 100).fill(30, 30, 40, 40), 50, 33, std::nullopt},
      {"4 rows below a box's top", Picture(100, 100).fill(30, 30, 40, 40), 50, 34,
       Region{30, 30, 40, 40}},
      {"3 columns right of a box's left", Picture(100, 100).fill(30, 30, 40, 40), 33, 50,
       std::nullopt},
      {"4 columns right of a box's left", Picture(100, 100).fill(30, 30, 40, 40), 34, 50,
       Region{30, 30, 40, 40}},
      {"uniform", Picture(300, 200), 150, 100, std::nullopt},
      {"column 0", outlined_box(), 0, 100, std::nullopt},
      {"row 0", outlined_box(), 150, 0, std::nullopt},
      {"right of the frame", outlined_box(), 300, 100, std::nullopt},
      {"below the frame", outlined_box(), 150, 200, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(find_snap_rect(c.picture.maps(), c.x, c.y), c.rect) << c.name;
  }
}

TEST(FindSnapRect, LooksAtMostEightCandidatesEachWay) {
  // A box around the point, and between them short vertical stripes two pixels apart on both
  // sides: each stripe gives two candidate columns, yet no side, being too short.
  auto striped = [](std::uint32_t stripes) {
    Picture p(200, 200);
    p.outline(40, 40, 160, 160);
    for (std::uint32_t i = 0; i < stripes; ++i) {
      p.fill(95 - 2 * i, 85, 1, 31);
      p.fill(105 + 2 * i, 85, 1, 31);
    }
    return p;
  };
  // Three stripes: six candidates each way, the box's sides are the seventh and eighth.
  EXPECT_EQ(find_snap_rect(striped(3).maps(), 100, 100), (Region{41, 41, 119, 119}));
  // Four: the box's sides are out of reach.
  EXPECT_FALSE(find_snap_rect(striped(4).maps(), 100, 100));
}

TEST(FindSnapRect, KeepsTheFirstFoundOfTwoEqualAreas) {
  // Sides at columns 10, 20, 50 and 60 and rows 20 and 60, all backed, but the top only at
  // columns 10-42 and 50-59: 40 × 40 from column 20 and 40 × 40 from column 10 pass the side
  // tests, 30 × 40 between 20 and 50 does not (23 of 30 columns). Column 20 is nearer the
  // point, so its rectangle is found first.
  EdgeMaps maps = blank_maps(80, 80);
  for (const std::uint32_t c : {10u, 20u, 50u, 60u})
    for (std::uint32_t r = 20; r < 60; ++r) maps.vertical_edges[std::size_t{r} * 80 + c] = 1;
  for (std::uint32_t c = 10; c < 61; ++c) {
    maps.horizontal_edges[std::size_t{60} * 80 + c] = 1;
    if (c <= 42 || (c >= 50 && c < 60)) maps.horizontal_edges[std::size_t{20} * 80 + c] = 1;
  }
  EXPECT_FALSE(snap_row_run(maps, 20, 20, 50));
  EXPECT_EQ(find_snap_rect(maps, 35, 40), (Region{20, 20, 40, 40}));
}

// The search written out step by step with the public candidate and side tests, to hold the
// real one to on pictures of many overlapping boxes.
std::optional<Region> reference_search(const EdgeMaps& m, std::uint32_t x, std::uint32_t y) {
  if (x >= m.width || y >= m.height) return std::nullopt;
  const std::uint32_t r0 = y >= 8 ? y - 8 : 0, r1 = std::min(y + 8, m.height);
  const std::uint32_t c0 = x >= 8 ? x - 8 : 0, c1 = std::min(x + 8, m.width);
  std::vector<std::uint32_t> lefts, rights, tops, bottoms;
  for (std::int64_t c = x; c >= 1 && lefts.size() < 8; --c)
    if (snap_column_covered(m, static_cast<std::uint32_t>(c), r0, r1))
      lefts.push_back(static_cast<std::uint32_t>(c));
  for (std::uint32_t c = x + 1; c < m.width && rights.size() < 8; ++c)
    if (snap_column_covered(m, c, r0, r1)) rights.push_back(c);
  for (std::int64_t r = y; r >= 1 && tops.size() < 8; --r)
    if (snap_row_covered(m, static_cast<std::uint32_t>(r), c0, c1))
      tops.push_back(static_cast<std::uint32_t>(r));
  for (std::uint32_t r = y + 1; r < m.height && bottoms.size() < 8; ++r)
    if (snap_row_covered(m, r, c0, c1)) bottoms.push_back(r);
  const std::uint64_t limit = std::uint64_t{m.width} * m.height * 85 / 100;
  std::optional<Region> best;
  for (auto l : lefts)
    for (auto r : rights)
      for (auto t : tops)
        for (auto b : bottoms) {
          if (r - l < 14 || b - t < 14) continue;
          const std::uint64_t area = std::uint64_t{r - l} * (b - t);
          if (area > limit || (best && area >= std::uint64_t{best->w} * best->h)) continue;
          if (snap_column_run(m, l, t, b) && snap_column_run(m, r, t, b) &&
              snap_row_run(m, t, l, r) && snap_row_run(m, b, l, r))
            best = Region{l, t, r - l, b - t};
        }
  return best;
}

TEST(FindSnapRect, AgreesWithTheSearchWrittenOutOnBusyPictures) {
  std::mt19937 random(11);
  int found = 0;
  for (int picture = 0; picture < 20; ++picture) {
    Picture p(240, 160);
    std::uniform_int_distribution<std::uint32_t> px(0, 239), py(0, 159), grey(0, 255);
    for (int box = 0; box < 25; ++box) {
      const std::uint32_t a = px(random), b = px(random), c = py(random), d = py(random);
      if (box % 3 == 0)
        p.fill(std::min(a, b), std::min(c, d), std::max(a, b) - std::min(a, b) + 1,
               std::max(c, d) - std::min(c, d) + 1, static_cast<std::uint8_t>(grey(random)));
      else
        p.outline(std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d));
    }
    const EdgeMaps maps = p.maps();
    for (int point = 0; point < 60; ++point) {
      const std::uint32_t x = px(random), y = py(random);
      const auto expected = reference_search(maps, x, y);
      EXPECT_EQ(find_snap_rect(maps, x, y), expected)
          << "picture " << picture << " at " << x << "," << y;
      found += expected ? 1 : 0;
    }
  }
  EXPECT_GT(found, 100);  // the pictures are busy enough for rectangles to be found
}

// ---- The command ---------------------------------------------------------------------------

struct Fixture : test::StateFixture {
  Fixture() : StateFixture(register_snap_commands) {}

  void hold_frame(const std::string& label, const Picture& picture) {
    CapturedFrame frame;
    frame.image = picture.frame;
    frame.bounds = {0, 0, picture.width, picture.height};
    (**state->frames.lock())[label] = frame;
  }
  std::shared_ptr<const EdgeMaps> cached(const std::string& label) {
    auto cache = state->edge_maps.lock();
    auto it = (*cache)->find(label);
    return it == (*cache)->end() ? nullptr : it->second;
  }
  Result<shell::Answer> snap(std::uint32_t x, std::uint32_t y,
                             const std::string& label = "overlay") {
    return app.call(table, "snap_at", Json{{"x", x}, {"y", y}}, label);
  }
};

TEST(SnapAt, AnswersTheRectangleWithItsKeysInOrder) {
  Fixture f;
  f.hold_frame("overlay", outlined_box());
  auto answer = f.snap(150, 100);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->json_text, R"({"x":101,"y":71,"w":99,"h":59})");
  auto none = f.snap(5, 5);
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->json_text.empty());
  EXPECT_TRUE(none->json.is_null());
}

TEST(SnapAt, BuildsTheMapsOnceAndKeepsThemPerWindow) {
  Fixture f;
  f.hold_frame("overlay", outlined_box());
  f.hold_frame("overlay-1", Picture(300, 200));
  ASSERT_TRUE(f.snap(150, 100));
  const auto first = f.cached("overlay");
  ASSERT_TRUE(first);
  EXPECT_FALSE(f.cached("overlay-1"));

  // Were the maps built again they would come from this uniform picture and answer null.
  f.hold_frame("overlay", Picture(300, 200));
  auto again = f.snap(150, 100);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->json_text, R"({"x":101,"y":71,"w":99,"h":59})");
  EXPECT_EQ(f.cached("overlay"), first);

  auto other = f.snap(150, 100, "overlay-1");
  ASSERT_TRUE(other) << other.error();
  EXPECT_TRUE(other->json.is_null());
  EXPECT_TRUE(f.cached("overlay-1"));
}

TEST(SnapAt, HasExpiredWithoutAFrameAndOnceTheOverlaysHaveClosed) {
  Fixture f;
  auto before = f.snap(1, 1);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), kExpired);

  f.hold_frame("overlay", outlined_box());
  ASSERT_TRUE(f.snap(150, 100));
  close_overlays(f.app, std::nullopt);
  auto after = f.snap(150, 100);
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), kExpired);
  EXPECT_FALSE(f.cached("overlay"));
}

TEST(SnapAt, RefusesAMissingOrNegativeCoordinate) {
  Fixture f;
  f.hold_frame("overlay", outlined_box());
  EXPECT_FALSE(f.app.call(f.table, "snap_at", Json{{"x", 5}}));
  EXPECT_FALSE(f.app.call(f.table, "snap_at", Json{{"x", -1}, {"y", 5}}));
}

TEST(SnapInFrame, KeepsNoMapsOfAPictureThatLeftTheScreenDuringTheBuild) {
  struct Case {
    const char* name;
    bool new_generation;  // the overlays closed, or a new capture began
    bool new_frame;       // the frame was replaced under the same generation
  } cases[] = {{"generation moved on", true, false}, {"frame replaced", false, true}};
  for (const auto& c : cases) {
    Fixture f;
    f.hold_frame("overlay", outlined_box());
    auto build = [&](std::function<EdgeMaps()> work) -> Result<EdgeMaps> {
      if (c.new_generation) ++f.state->capture_generation;
      if (c.new_frame) f.hold_frame("overlay", outlined_box());
      return work();
    };
    auto rect = snap_in_frame(*f.state, "overlay", 150, 100, build);
    ASSERT_TRUE(rect) << c.name;
    EXPECT_FALSE(*rect) << c.name;
    EXPECT_FALSE(f.cached("overlay")) << c.name;
  }
}

TEST(SnapInFrame, AnswersTheBuildFailureAndABrokenLock) {
  Fixture f;
  f.hold_frame("overlay", outlined_box());
  auto failing = [](std::function<EdgeMaps()>) -> Result<EdgeMaps> {
    return fail("the edge map task failed (out of memory)");
  };
  auto failed = snap_in_frame(*f.state, "overlay", 150, 100, failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "the edge map task failed (out of memory)");

  try {
    auto held = f.state->edge_maps.lock();
    throw std::runtime_error("a task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  auto broken = f.snap(150, 100);
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace tr::capture
