// Scrolling capture's stitcher on a made-up web page (lines of text-like words on white, a picture
// every 30 lines, a toolbar above and a status bar below the scrolled part), at 1920x1080 and
// 3840x2160:
//   add_frame/step      a grab scrolled by a fifth of its height: profile, still test, header and
//                       footer, the shift search, the strip and its preview rows;
//   add_frame/still     a grab identical to the last one (profile and the still test);
//   add_frame/lost      a grab scrolled past the searched shifts: the search finds nothing;
//   add_frame/first     the first grab: profile and the whole frame into the preview;
//   row_profile         the profile alone;
// each beside memcpy of the same frame bytes (the floor: every pixel is read once). Then
// compose_scroll_image of a 1920x20000 picture stitched from 1920x1080 grabs, beside memcpy of the
// same bytes into a fresh buffer and into a warm one (what composing would cost if it copied the
// picture; it doesn't: the stitched rows already are the picture, only the footer is added).
//
// Run: build/stitch_bench (add --benchmark_filter=... to narrow it). Needs no X server.
// Counters: peak_MB is how far the resident memory rose above its level before the measured call,
// at its highest during the call (last iteration); kept_MB what the stitcher holds afterwards.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "editor/stitch.h"

namespace {

using tr::RgbaImage;
using tr::editor::PreviewStrip;
using tr::editor::Stitcher;
using tr::editor::StitchState;

std::uint64_t mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

void set(std::uint8_t* p, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  p[0] = r, p[1] = g, p[2] = b, p[3] = 255;
}

// Row y of the page, the same whenever it is drawn: 24-row lines of words made of 7 to 10 pixel
// letters on white; every 30th line starts an 8-line picture.
void page_row(std::uint8_t* dst, std::uint32_t w, std::uint64_t y) {
  const std::uint64_t line = y / 24, in_line = y % 24;
  for (std::uint32_t x = 0; x < w; ++x) set(dst + x * 4u, 250, 250, 248);
  if (line % 30 < 8) {  // a picture, inset from the margins
    const std::uint64_t top = (line - line % 30) * 24;
    for (std::uint32_t x = w / 10; x < w - w / 10; ++x)
      set(dst + x * 4u, static_cast<std::uint8_t>((x * 255) / w), static_cast<std::uint8_t>((y - top) * 255 / 192),
          static_cast<std::uint8_t>(mix(line) & 0xFF));
    return;
  }
  if (in_line < 4 || in_line >= 20) return;  // space between lines
  std::uint64_t seed = mix(line + 1);
  std::uint32_t x = 40;
  const std::uint32_t end = w - 40 - static_cast<std::uint32_t>(seed % (w / 3));  // ragged right edge
  while (x + 12 < end) {
    const std::uint32_t letters = 2 + static_cast<std::uint32_t>((seed = mix(seed)) % 8);
    for (std::uint32_t l = 0; l < letters && x + 12 < end; ++l) {
      const std::uint64_t glyph = (seed = mix(seed));
      const std::uint32_t width = 7 + static_cast<std::uint32_t>(glyph % 4);
      // Each letter is a few strokes that depend on the letter and the row within it.
      const std::uint64_t strokes = mix(glyph + in_line);
      for (std::uint32_t c = 0; c < width; ++c)
        if (strokes >> c & 1) set(dst + (x + c) * 4u, 30, 30, 40);
      x += width + 2;
    }
    x += 10;  // between words
  }
}

// A grab: toolbar, the page from `offset`, status bar.
struct View {
  std::uint32_t w, h, header, footer;
  std::uint32_t band() const { return h - header - footer; }

  RgbaImage frame(std::uint64_t offset) const {
    RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4u)};
    for (std::uint32_t y = 0; y < h; ++y) {
      std::uint8_t* row = image.pixels.data() + std::size_t{y} * w * 4u;
      if (y < header) {
        for (std::uint32_t x = 0; x < w; ++x)
          set(row + x * 4u, 222, 221, 218 - static_cast<std::uint8_t>(((x / 90) % 2) * 30 * (y > 20 && y < 60)));
      } else if (y >= h - footer) {
        for (std::uint32_t x = 0; x < w; ++x) set(row + x * 4u, 235, 235, 235 - static_cast<std::uint8_t>((x < 300) * 40));
      } else {
        page_row(row, w, offset + (y - header));
      }
    }
    return image;
  }
};

View view(std::uint32_t w, std::uint32_t h) { return {w, h, h * 80 / 1080, h * 30 / 1080}; }

std::string size_name(std::uint32_t w, std::uint32_t h) { return std::to_string(w) + "x" + std::to_string(h); }

// Resident memory now, and its highest since the last reset (Linux).
double resident_mib() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t size = 0, resident = 0;
  statm >> size >> resident;
  return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmHWM:") {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// The picture's rows so far (the last footer is kept beside them).
double kept_mib(const Stitcher& st) {
  return static_cast<double>(std::size_t{st.frame_width()} * st.height() * 4u) / (1024.0 * 1024.0);
}

enum class Grab { step, still, lost, first };

void add_frame_run(benchmark::State& state, std::uint32_t w, std::uint32_t h, Grab grab) {
  const View v = view(w, h);
  const std::uint32_t shift = grab == Grab::step ? h / 5 : grab == Grab::still ? 0 : v.band() - v.band() * 3 / 20 + 1;
  const RgbaImage first = v.frame(0), next = v.frame(shift);
  StitchState answer = StitchState::ok;
  double peak = 0, kept = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto stitcher = std::make_unique<Stitcher>();
    auto preview = std::make_unique<PreviewStrip>();
    if (grab != Grab::first) add_frame(*stitcher, *preview, first);
    RgbaImage frame = grab == Grab::first ? first : next;
    const double before = resident_mib();
    reset_peak();
    state.ResumeTiming();
    answer = add_frame(*stitcher, *preview, std::move(frame));
    state.PauseTiming();
    peak = peak_mib() - before;
    kept = kept_mib(*stitcher);
    stitcher.reset();
    preview.reset();
    state.ResumeTiming();
  }
  const StitchState expected = grab == Grab::still ? StitchState::still : grab == Grab::lost ? StitchState::lost : StitchState::ok;
  if (answer != expected) state.SkipWithError("unexpected answer");
  state.counters["peak_MB"] = peak;
  state.counters["kept_MB"] = kept;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * first.pixels.size()));
}

void profile_run(benchmark::State& state, std::uint32_t w, std::uint32_t h) {
  const RgbaImage frame = view(w, h).frame(0);
  for (auto _ : state) {
    auto profile = tr::editor::row_profile(frame);
    benchmark::DoNotOptimize(profile.values.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.pixels.size()));
}

void memcpy_run(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Into a buffer allocated for each copy and freed after it: the page faults composing also pays.
void fresh_memcpy_run(benchmark::State& state, std::size_t bytes) {
  std::vector<std::uint8_t> from(bytes, 7);
  for (auto _ : state) {
    std::unique_ptr<std::uint8_t[]> to(new std::uint8_t[bytes]);
    std::memcpy(to.get(), from.data(), bytes);
    benchmark::DoNotOptimize(to.get());
    benchmark::ClobberMemory();
    state.PauseTiming();
    to.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Grabs of 1920x1080 scrolled by 240 rows until the picture is full: 1920x20000.
Stitcher full_stitcher() {
  const View v = view(1920, 1080);
  Stitcher st;
  PreviewStrip preview;
  std::uint64_t offset = 0;
  add_frame(st, preview, v.frame(0));
  while (add_frame(st, preview, v.frame(offset += 240)) == StitchState::ok) {}
  return st;
}

// Composing as a capture does at Done: the stitcher built by its grabs, then consumed.
void compose_run(benchmark::State& state) {
  double peak = 0, kept = 0;
  std::uint32_t height = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Stitcher st = full_stitcher();
    kept = kept_mib(st);
    const double before = resident_mib();
    reset_peak();
    state.ResumeTiming();
    auto picture = compose_scroll_image(std::move(st));
    state.PauseTiming();
    peak = peak_mib() - before;
    height = picture ? picture->height : 0;
    picture.reset();
    state.ResumeTiming();
  }
  if (height != Stitcher::cap) state.SkipWithError("the picture is not full");
  state.counters["peak_MB"] = peak;
  state.counters["kept_MB"] = kept;
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::size_t{1920} * Stitcher::cap * 4u));
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (auto [w, h] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
    const std::string size = size_name(w, h);
    benchmark::RegisterBenchmark(("memcpy/" + size).c_str(),
                                 [w, h](benchmark::State& s) { memcpy_run(s, std::size_t{w} * h * 4u); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark(("row_profile/" + size).c_str(), [w, h](benchmark::State& s) { profile_run(s, w, h); })
        ->Unit(benchmark::kMillisecond)->UseRealTime();
    for (auto [name, grab] : {std::pair{"step", Grab::step}, std::pair{"still", Grab::still},
                              std::pair{"lost", Grab::lost}, std::pair{"first", Grab::first}})
      benchmark::RegisterBenchmark(("add_frame/" + std::string(name) + "/" + size).c_str(),
                                   [w, h, grab](benchmark::State& s) { add_frame_run(s, w, h, grab); })
          ->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  const std::size_t picture = std::size_t{1920} * Stitcher::cap * 4u;
  benchmark::RegisterBenchmark("memcpy/1920x20000", [picture](benchmark::State& s) { memcpy_run(s, picture); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("memcpy_fresh/1920x20000", [picture](benchmark::State& s) { fresh_memcpy_run(s, picture); })
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("compose/1920x20000", compose_run)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak resident memory: %.1f MiB (ru_maxrss, the whole run)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
