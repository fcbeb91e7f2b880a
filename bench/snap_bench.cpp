// Snapping to edges on a 3840x2160 frame drawn like a desktop (windows with title bars, panels,
// buttons, table cells, lines of text-like marks over a gradient): building the edge maps, which
// the first snap of a capture pays, beside memcpy of the same frame bytes (the floor: the frame
// has to be read once); and the search every later snap pays, over points spread across the
// frame, beside the first snap (build and search together).
//
// Run: build/snap_bench. Needs no X server. Counters: found is the share of points that snapped.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "capture/edge_maps.h"
#include "capture/snap.h"

namespace {

using tr::capture::EdgeMaps;

constexpr std::uint32_t kWidth = 3840, kHeight = 2160;

struct Frame {
  tr::ScreenFrame image = tr::ScreenFrame::allocate(kWidth, kHeight);
  std::size_t bytes() const { return image.stride() * image.height(); }

  void fill(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint32_t rgb) {
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), x1 = std::min<std::int64_t>(x + w, kWidth);
    const std::int64_t y0 = std::max<std::int64_t>(y, 0), y1 = std::min<std::int64_t>(y + h, kHeight);
    for (std::int64_t r = y0; r < y1; ++r)
      for (std::int64_t c = x0; c < x1; ++c) {
        std::uint8_t* p = image.row(static_cast<std::uint32_t>(r)) + c * 4;
        p[0] = static_cast<std::uint8_t>(rgb);
        p[1] = static_cast<std::uint8_t>(rgb >> 8);
        p[2] = static_cast<std::uint8_t>(rgb >> 16);
        p[3] = 255;
      }
  }
  void outline(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::uint32_t rgb) {
    fill(x, y, w, 1, rgb);
    fill(x, y + h - 1, w, 1, rgb);
    fill(x, y, 1, h, rgb);
    fill(x + w - 1, y, 1, h, rgb);
  }
};

// Lines of small dark marks, the way text looks to an edge detector.
void text_lines(Frame& f, std::mt19937& random, std::int64_t x, std::int64_t y, std::int64_t w,
                std::int64_t h, std::uint32_t ink) {
  std::uniform_int_distribution<int> glyph(6, 14), gap(2, 5), word(3, 9);
  for (std::int64_t line = y; line + 24 <= y + h; line += 34) {
    std::int64_t at = x;
    while (at < x + w - 40) {
      for (int n = word(random); n > 0 && at < x + w - 20; --n) {
        const int gw = glyph(random);
        f.fill(at, line + 4, gw, 16, ink);
        f.fill(at + 2, line + 7, gw - 4, 10, 0xFFFFFF);  // the counter of a letter
        at += gw + gap(random);
      }
      at += 14;
    }
  }
}

// A window: frame, title bar with buttons, toolbar, a side panel, a table and some text.
void window(Frame& f, std::mt19937& random, std::int64_t x, std::int64_t y, std::int64_t w,
            std::int64_t h) {
  f.fill(x, y, w, h, 0xF6F5F4);
  f.outline(x, y, w, h, 0x9A9996);
  f.fill(x + 1, y + 1, w - 2, 70, 0xDEDDDA);  // title bar
  text_lines(f, random, x + 40, y + 20, w / 3, 30, 0x2E3436);
  for (int b = 0; b < 3; ++b) f.outline(x + w - 60 - 56 * b, y + 18, 36, 36, 0x77767B);
  for (int b = 0; b < 8; ++b) {  // toolbar buttons
    f.fill(x + 20 + 110 * b, y + 90, 96, 48, 0xFFFFFF);
    f.outline(x + 20 + 110 * b, y + 90, 96, 48, 0xC0BFBC);
  }
  const std::int64_t body = y + 160;
  f.fill(x + 1, body, 360, h - 161, 0xEBEBED);  // side panel
  f.fill(x + 361, body, 2, h - 161, 0xC0BFBC);
  text_lines(f, random, x + 30, body + 20, 300, h - 200, 0x3D3846);
  // A table: a grid of cells, text in some.
  const std::int64_t tx = x + 400, tw = w - 440, rows = (h - 200) / 56;
  for (std::int64_t r = 0; r < rows; ++r)
    for (int c = 0; c < 4; ++c) {
      const std::int64_t cx = tx + c * (tw / 4), cy = body + 20 + r * 56;
      f.outline(cx, cy, tw / 4 + 1, 57, 0xD0CFCC);
      if ((r + c) % 3 != 0) text_lines(f, random, cx + 10, cy + 14, tw / 4 - 20, 30, 0x241F31);
    }
}

Frame desktop_frame() {
  Frame f;
  for (std::uint32_t y = 0; y < kHeight; ++y)  // a soft vertical gradient: no edges of its own
    f.fill(0, y, kWidth, 1, (0x20u + y * 0x40u / kHeight) << 16 | 0x4A << 8 | 0x86);
  f.fill(0, 0, kWidth, 64, 0x1E1E1E);  // top panel
  std::mt19937 random(7);
  text_lines(f, random, 40, 16, 600, 34, 0xFFFFFF);
  window(f, random, 120, 160, 2200, 1500);
  window(f, random, 1500, 500, 2100, 1450);
  window(f, random, 2600, 120, 1100, 900);
  return f;
}

const Frame& frame() {
  static const Frame f = desktop_frame();
  return f;
}

// Points over the whole frame on a grid that misses the drawn lines' regular spacing.
std::vector<std::pair<std::uint32_t, std::uint32_t>> points() {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
  for (std::uint32_t y = 37; y < kHeight; y += 97)
    for (std::uint32_t x = 23; x < kWidth; x += 131) out.emplace_back(x, y);
  return out;
}

void BM_BuildEdgeMaps(benchmark::State& state) {
  const auto& f = frame();
  for (auto _ : state) {
    EdgeMaps maps = tr::capture::build_edge_maps(f.image);
    benchmark::DoNotOptimize(maps.vertical_edges.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(f.bytes()));
}
BENCHMARK(BM_BuildEdgeMaps)->Name("build_edge_maps/3840x2160")->Unit(benchmark::kMillisecond);

void BM_Memcpy(benchmark::State& state) {
  const auto& f = frame();
  std::vector<std::uint8_t> to(f.bytes());
  for (auto _ : state) {
    std::memcpy(to.data(), f.image.data(), to.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(f.bytes()));
}
BENCHMARK(BM_Memcpy)->Name("memcpy/3840x2160")->Unit(benchmark::kMillisecond);

// One snap per iteration, cycling through the points; maps built beforehand.
void BM_SnapSearch(benchmark::State& state) {
  const EdgeMaps maps = tr::capture::build_edge_maps(frame().image);
  const auto at = points();
  std::size_t next = 0, found = 0, asked = 0;
  for (auto _ : state) {
    const auto [x, y] = at[next];
    next = (next + 1) % at.size();
    auto rect = tr::capture::find_snap_rect(maps, x, y);
    benchmark::DoNotOptimize(rect);
    found += rect ? 1 : 0;
    ++asked;
  }
  state.counters["found"] = asked ? static_cast<double>(found) / static_cast<double>(asked) : 0.0;
}
BENCHMARK(BM_SnapSearch)->Name("snap_search/3840x2160")->Unit(benchmark::kMicrosecond);

// The worst single point of the set, measured on its own.
void BM_SnapSearchSlowest(benchmark::State& state) {
  const EdgeMaps maps = tr::capture::build_edge_maps(frame().image);
  std::pair<std::uint32_t, std::uint32_t> slowest{0, 0};
  double worst = -1;
  for (const auto& p : points()) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i)
      benchmark::DoNotOptimize(tr::capture::find_snap_rect(maps, p.first, p.second));
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (took > worst) worst = took, slowest = p;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(tr::capture::find_snap_rect(maps, slowest.first, slowest.second));
  state.counters["x"] = slowest.first;
  state.counters["y"] = slowest.second;
}
BENCHMARK(BM_SnapSearchSlowest)
    ->Name("snap_search_slowest_point/3840x2160")
    ->Unit(benchmark::kMicrosecond);

// The first snap of a capture: the maps are built, then searched once.
void BM_FirstSnap(benchmark::State& state) {
  const auto& f = frame();
  for (auto _ : state) {
    const EdgeMaps maps = tr::capture::build_edge_maps(f.image);
    benchmark::DoNotOptimize(tr::capture::find_snap_rect(maps, 1900, 1000));
  }
}
BENCHMARK(BM_FirstSnap)->Name("first_snap/3840x2160")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
