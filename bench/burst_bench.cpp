// Burst capture's hot paths, each beside a reference measured in the same run:
//   - the frame writer's work for one 1920x1080 frame (the PNG file at the fast setting through
//     the atomic writer, and the 360-wide thumbnail in memory) beside one plain libpng encode at
//     its default settings and memcpy of the frame; a 10-a-second burst gives it 100 ms a frame;
//   - the signature of a 3840x2160 grab (what an on-change burst makes every 200 ms) beside
//     memcpy of the grab;
//   - a GIF of 300 frames at 800x450 beside ImageMagick's convert making a GIF of the same frame
//     files (-delay 50 -loop 0), with the memory each takes at its peak.
//
// Run: build/burst_bench (add --benchmark_filter=... to narrow it). The files go to a folder
// under $TMPDIR (or /tmp) that is removed at the end.
#include <benchmark/benchmark.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "base/file_helpers.h"
#include "bench_memory.h"
#include "capture/imaging/png_encode.h"
#include "editor/burst/burst_gif.h"
#include "editor/burst/frame_writer.h"
#include "editor/burst/signature.h"
#include "support/save_fixtures.h"

namespace {

namespace fs = std::filesystem;
using tr::RgbaImage;
using namespace tr::editor::burst;

fs::path& scratch() {
  static fs::path folder;
  return folder;
}

const RgbaImage& full_hd() {
  static const RgbaImage image = tr::test::ui_picture(1920, 1080);
  return image;
}

const RgbaImage& uhd() {
  static const RgbaImage image = tr::test::ui_picture(3840, 2160);
  return image;
}

std::vector<std::uint8_t> plain_png(const RgbaImage& image) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = image.width;
  p.height = image.height;
  p.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&p, nullptr, &size, 0, image.pixels.data(), 0, nullptr);
  std::vector<std::uint8_t> out(size);
  png_image_write_to_memory(&p, out.data(), &size, 0, image.pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

void memcpy_run(benchmark::State& state, const RgbaImage& image) {
  std::vector<std::uint8_t> copy(image.pixels.size());
  for (auto _ : state) {
    std::memcpy(copy.data(), image.pixels.data(), copy.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
  }
}

void BM_writer_frame(benchmark::State& state) {
  const fs::path folder = scratch() / "writer";
  fs::create_directories(folder);
  std::uint64_t index = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const fs::path path = folder / frame_file_name(index++ % 300);
    if (auto failure = write_frame_file(full_hd(), path)) state.SkipWithError(failure->c_str());
    const auto thumbnail = frame_thumbnail(full_hd());
    benchmark::DoNotOptimize(thumbnail.data());
    bytes = fs::file_size(path);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_writer_png_only(benchmark::State& state) {
  const fs::path path = scratch() / "png-only.png";
  for (auto _ : state)
    if (auto failure = write_frame_file(full_hd(), path)) state.SkipWithError(failure->c_str());
  state.counters["bytes"] = static_cast<double>(fs::file_size(path));
}

void BM_writer_thumbnail_only(benchmark::State& state) {
  for (auto _ : state) {
    const auto thumbnail = frame_thumbnail(full_hd());
    benchmark::DoNotOptimize(thumbnail.data());
  }
}

void BM_plain_libpng(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    const auto png = plain_png(full_hd());
    bytes = png.size();
    benchmark::DoNotOptimize(png.data());
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_memcpy_1920x1080(benchmark::State& state) { memcpy_run(state, full_hd()); }

void BM_signature_3840x2160(benchmark::State& state) {
  for (auto _ : state) {
    const FrameSignature s = frame_signature(uhd());
    benchmark::DoNotOptimize(s.data());
  }
}

void BM_memcpy_3840x2160(benchmark::State& state) { memcpy_run(state, uhd()); }

// 300 frame files at 800x450, 200 ms apart, written once.
const BurstSnapshot& gif_frames() {
  static const BurstSnapshot snapshot = [] {
    const fs::path folder = scratch() / "frames";
    fs::create_directories(folder);
    BurstSnapshot out{{}, nullptr, std::chrono::system_clock::now()};
    for (std::uint32_t i = 0; i < 300; ++i) {
      const RgbaImage frame = tr::test::ui_picture(800, 450, 1 + i / 10);
      const fs::path path = folder / frame_file_name(i);
      if (write_frame_file(frame, path)) std::abort();
      out.frames.push_back({path, 200ull * i});
    }
    return out;
  }();
  return snapshot;
}

void BM_gif_300_frames(benchmark::State& state) {
  const BurstSnapshot& snapshot = gif_frames();
  const fs::path save = scratch() / "gif";
  for (auto _ : state) {
    fs::remove_all(save);
    auto gif = burst_gif_task(snapshot, {}, save);
    if (!gif) state.SkipWithError(gif.error().c_str());
    else state.counters["bytes"] = static_cast<double>(fs::file_size(*gif));
  }
}

// ImageMagick's maxrss of its last run, in MiB.
double g_convert_peak_mib = -1;

void BM_imagemagick_gif_300_frames(benchmark::State& state) {
  gif_frames();
  const fs::path out = scratch() / "convert.gif";
  const std::string command = "convert -delay 20 -loop 0 '" + (scratch() / "frames").string() +
                              "'/*.png '" + out.string() + "'";
  for (auto _ : state) {
    const int status = std::system(command.c_str());
    if (status != 0) state.SkipWithError("convert failed");
    else state.counters["bytes"] = static_cast<double>(fs::file_size(out));
  }
  rusage children{};
  getrusage(RUSAGE_CHILDREN, &children);
  g_convert_peak_mib = static_cast<double>(children.ru_maxrss) / 1024.0;
}

}  // namespace

BENCHMARK(BM_writer_frame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_writer_png_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_writer_thumbnail_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_plain_libpng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_memcpy_1920x1080)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_signature_3840x2160)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_memcpy_3840x2160)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_gif_300_frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_imagemagick_gif_300_frames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char** argv) {
  auto folder = tr::make_unique_temp_folder("burst-bench");
  if (!folder) {
    std::fprintf(stderr, "%s\n", folder.error().c_str());
    return 1;
  }
  scratch() = *folder;
  benchmark::Initialize(&argc, argv);
  tr::bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  const auto ms = [&](const char* name) {
    auto it = reporter.results.find(name);
    return it == reporter.results.end() ? -1.0 : it->second.ms;
  };
  std::printf("\nper 1920x1080 frame: writer %.1f ms (PNG file %.1f + thumbnail %.1f) beside plain "
              "libpng %.1f ms and memcpy %.2f ms; budget at 10/s: 100 ms\n",
              ms("BM_writer_frame"), ms("BM_writer_png_only"), ms("BM_writer_thumbnail_only"),
              ms("BM_plain_libpng"), ms("BM_memcpy_1920x1080"));
  std::printf("signature of 3840x2160: %.3f ms beside memcpy %.3f ms\n",
              ms("BM_signature_3840x2160") / 1000.0, ms("BM_memcpy_3840x2160") / 1000.0);
  std::printf("GIF of 300 frames at 800x450: ours %.0f ms, ImageMagick convert %.0f ms\n",
              ms("BM_gif_300_frames"), ms("BM_imagemagick_gif_300_frames"));

  // Memory, each on a run of its own after the table.
  const double writer_peak = tr::bench::peak_mib([] {
    fs::create_directories(scratch() / "writer-peak");
    FrameWriter writer(scratch() / "writer-peak");
    for (std::uint64_t i = 0; i < 30; ++i) (void)writer.send(FrameMessage{full_hd(), i, i * 100});
    (void)writer.finish();
  });
  const double gif_peak = tr::bench::peak_mib([] {
    fs::remove_all(scratch() / "gif");
    (void)burst_gif_task(gif_frames(), {}, scratch() / "gif");
  });
  std::printf("peak memory above the start: writer with 30 frames sent at once %.1f MiB (12 queued "
              "frames are %.1f MiB); GIF of 300 frames %.1f MiB; ImageMagick convert (max RSS) "
              "%.1f MiB\n",
              writer_peak, 12 * 1920.0 * 1080 * 4 / (1 << 20), gif_peak, g_convert_peak_mib);

  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
