// Adding a capture to Recent captures: one add of a 3840x2160 capture's PNG file (read, decode,
// area-averaged thumbnail, lossless WebP, the copy, the index) beside the plain libpng decode of
// the same file (its simplified API straight to RGBA: the least an add has to do to learn the
// picture), and the thumbnail alone. Pictures: a text-heavy user interface and a photo-like
// one, written as the drag-out PNG is.
//
// Run: build/history_bench (add --benchmark_filter=... to narrow it). After the runs a table
// sets each add beside the plain decode, with the resident memory one add and one decode reach
// above what the process held before (each measured on a run of its own, before the timed runs),
// and the peak resident memory of the whole run is printed.
#include <benchmark/benchmark.h>
#include <png.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench_memory.h"
#include "capture/imaging/png_encode.h"
#include "library/history.h"
#include "library/history_add.h"
#include "support/save_fixtures.h"

namespace {

namespace fs = std::filesystem;
using tr::RgbaImage;

struct Picture {
  std::string name;
  fs::path file;
};

fs::path scratch() {
  static const fs::path folder = [] {
    char pattern[] = "/tmp/tessarune-history-bench-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    return fs::path(made ? made : "/tmp");
  }();
  return folder;
}

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = [] {
    std::vector<Picture> out;
    const std::pair<std::string, RgbaImage> made[] = {
        {"ui/3840x2160", tr::test::ui_picture(3840, 2160)},
        {"photo/3840x2160", tr::test::photo_picture(3840, 2160)}};
    for (const auto& [name, image] : made) {
      auto png = tr::capture::encode_png(image);
      if (!png) std::abort();
      const fs::path file = scratch() / (name.substr(0, name.find('/')) + ".png");
      std::ofstream(file, std::ios::binary)
          .write(reinterpret_cast<const char*>(png->data()),
                 static_cast<std::streamsize>(png->size()));
      out.push_back({name, file});
    }
    return out;
  }();
  return all;
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The plain decode: the file read whole, then libpng's simplified API to 8-bit RGBA.
std::size_t plain_decode(const fs::path& file) {
  const auto bytes = read_file(file);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) std::abort();
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) std::abort();
  return pixels.size();
}

// One add into a history folder that is emptied before each (outside the timing).
std::size_t one_add(const fs::path& file) {
  const fs::path folder = scratch() / "history";
  auto added = tr::library::add_capture_file(folder, file, 1.0f, 1);
  if (!added) std::abort();
  return added->bytes;
}

void add_run(benchmark::State& state, const fs::path& file) {
  std::uint64_t bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(scratch() / "history");
    state.ResumeTiming();
    bytes = one_add(file);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

void decode_run(benchmark::State& state, const fs::path& file) {
  for (auto _ : state) benchmark::DoNotOptimize(plain_decode(file));
}

void thumbnail_run(benchmark::State& state, const RgbaImage& image) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto thumb = tr::library::make_thumbnail(image);
    if (!thumb) std::abort();
    bytes = thumb->size();
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The memory figures first, while the heap holds nothing of the timed runs.
  std::map<std::string, std::pair<double, double>> peaks;
  for (const auto& picture : pictures()) {
    fs::remove_all(scratch() / "history");
    const double add_peak = tr::bench::peak_mib([&] { one_add(picture.file); });
    const double decode_peak = tr::bench::peak_mib([&] { plain_decode(picture.file); });
    peaks[picture.name] = {add_peak, decode_peak};
  }
  std::map<std::string, RgbaImage> decoded;
  for (const auto& picture : pictures()) {
    const fs::path file = picture.file;
    benchmark::RegisterBenchmark(("add/ours/" + picture.name).c_str(),
                                 [file](benchmark::State& s) { add_run(s, file); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("decode/plain/" + picture.name).c_str(),
                                 [file](benchmark::State& s) { decode_run(s, file); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    decoded[picture.name] = picture.name.rfind("ui/", 0) == 0 ? tr::test::ui_picture(3840, 2160)
                                                              : tr::test::photo_picture(3840, 2160);
    const RgbaImage* image = &decoded[picture.name];
    benchmark::RegisterBenchmark(("thumbnail/ours/" + picture.name).c_str(),
                                 [image](benchmark::State& s) { thumbnail_run(s, *image); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  tr::bench::KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  decoded.clear();

  std::printf("\n%-18s %10s %10s %8s %12s %14s %14s %10s\n", "picture", "add ms", "decode ms",
              "time x", "thumb ms", "add peak MiB", "decode peak", "file bytes");
  for (const auto& picture : pictures()) {
    auto add = reporter.results.find("add/ours/" + picture.name);
    auto decode = reporter.results.find("decode/plain/" + picture.name);
    auto thumb = reporter.results.find("thumbnail/ours/" + picture.name);
    if (add == reporter.results.end() || decode == reporter.results.end()) continue;
    const auto [add_peak, decode_peak] = peaks[picture.name];
    std::printf("%-18s %10.1f %10.1f %8.2f %12.1f %14.1f %14.1f %10.0f\n", picture.name.c_str(),
                add->second.ms, decode->second.ms, add->second.ms / decode->second.ms,
                thumb == reporter.results.end() ? -1.0 : thumb->second.ms, add_peak, decode_peak,
                static_cast<double>(fs::file_size(picture.file)));
  }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak resident memory: %.1f MiB (ru_maxrss, the whole run)\n",
              static_cast<double>(usage.ru_maxrss) / 1024.0);
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
