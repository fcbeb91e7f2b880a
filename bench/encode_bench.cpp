// Saving a capture: each encoder on 1920x1080 and 3840x2160 screenshots (a text-heavy user
// interface and a photo-like picture), each beside the plain library call with its default
// settings on the same pixels, and beside memcpy of the same bytes (the floor: the picture has
// to cross memory at least once). encode_to_fit under 500 KB is set beside one plain encoding.
//
// The PNG encoder at each of its compressions is also set beside one libdeflate call over the
// picture's raw RGBA rows at the same level (the floor for a PNG: no filtering, no chunks).
//
// Run: build/encode_bench (add --benchmark_filter=... to narrow it). After the runs a table
// gives, for each pair, our time and size as a ratio of the plain call's.
// Counters: bytes is the size of the encoded file.
#include <benchmark/benchmark.h>
#include <libdeflate.h>
#include <png.h>
#include <webp/encode.h>
#include <zlib.h>

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "capture/imaging/encode_capture.h"
#include "capture/imaging/encode_to_fit.h"
#include "capture/imaging/flatten_on_white.h"
#include "capture/imaging/jpeg_encode.h"
#include "capture/imaging/pdf_encode.h"
#include "capture/imaging/png_encode.h"
#include "capture/imaging/webp_encode.h"
#include "support/save_fixtures.h"

namespace {

using tr::RgbaImage;
using tr::settings::Compression;
using tr::settings::SaveFormat;
using Bytes = std::vector<std::uint8_t>;

struct Picture {
  std::string name;
  RgbaImage image;
};

const std::vector<Picture>& pictures() {
  static const std::vector<Picture> all = [] {
    std::vector<Picture> out;
    for (auto [w, h] : {std::pair{1920u, 1080u}, std::pair{3840u, 2160u}}) {
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      out.push_back({"ui/" + size, tr::test::ui_picture(w, h)});
      out.push_back({"photo/" + size, tr::test::photo_picture(w, h)});
    }
    return out;
  }();
  return all;
}

// The plain calls, each with the library's defaults.
Bytes plain_png(const RgbaImage& image) {
  png_image p{};
  p.version = PNG_IMAGE_VERSION;
  p.width = image.width;
  p.height = image.height;
  p.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&p, nullptr, &size, 0, image.pixels.data(), 0, nullptr);
  Bytes out(size);
  png_image_write_to_memory(&p, out.data(), &size, 0, image.pixels.data(), 0, nullptr);
  out.resize(size);
  return out;
}

// libjpeg's defaults at the quality the medium compression uses, reading RGBA rows as they are.
Bytes plain_jpeg(const RgbaImage& image, int quality) {
  jpeg_compress_struct cinfo{};
  jpeg_error_mgr error{};
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  cinfo.image_width = image.width;
  cinfo.image_height = image.height;
  cinfo.input_components = 4;
  cinfo.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data()) + std::size_t{cinfo.next_scanline} * image.width * 4;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  Bytes out(buffer, buffer + size);
  jpeg_destroy_compress(&cinfo);
  std::free(buffer);
  return out;
}

Bytes plain_webp(const RgbaImage& image) {
  std::uint8_t* data = nullptr;
  const std::size_t size = WebPEncodeLosslessRGBA(image.pixels.data(), static_cast<int>(image.width),
                                                  static_cast<int>(image.height), static_cast<int>(image.width * 4), &data);
  Bytes out(data, data + size);
  WebPFree(data);
  return out;
}

// zlib's one-call compression of the flattened picture: the PDF's image stream alone.
Bytes plain_deflate(const std::vector<std::uint8_t>& rgb, int level) {
  uLongf size = compressBound(static_cast<uLong>(rgb.size()));
  Bytes out(size);
  compress2(out.data(), &size, rgb.data(), static_cast<uLong>(rgb.size()), level);
  out.resize(size);
  return out;
}

// One whole-buffer zlib stream of the picture's raw RGBA rows.
Bytes plain_libdeflate(const RgbaImage& image, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_zlib_compress_bound(compressor, image.pixels.size()));
  out.resize(libdeflate_zlib_compress(compressor, image.pixels.data(), image.pixels.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

using Encoder = std::function<Bytes(const RgbaImage&)>;

Bytes or_empty(tr::Result<Bytes> bytes) { return bytes ? std::move(*bytes) : Bytes{}; }

struct Pair {
  std::string name;
  Encoder ours, plain;
};

std::vector<Pair> pairs() {
  using tr::capture::PngCompression;
  return {
      {"png-fastest", [](const RgbaImage& i) { return or_empty(tr::capture::encode_png(i, PngCompression::Fastest)); },
       [](const RgbaImage& i) { return plain_libdeflate(i, 1); }},
      {"png-level6", [](const RgbaImage& i) { return or_empty(tr::capture::encode_png(i, PngCompression::Level6)); },
       [](const RgbaImage& i) { return plain_libdeflate(i, 6); }},
      {"png-level9", [](const RgbaImage& i) { return or_empty(tr::capture::encode_png(i, PngCompression::Level9)); },
       [](const RgbaImage& i) { return plain_libdeflate(i, 9); }},
      {"png-medium", [](const RgbaImage& i) { return or_empty(tr::capture::encode_capture(i, SaveFormat::Png, Compression::Medium, 1.0f)); },
       plain_png},
      {"png-high", [](const RgbaImage& i) { return or_empty(tr::capture::encode_capture(i, SaveFormat::Png, Compression::High, 1.0f)); },
       plain_png},
      {"jpeg-medium", [](const RgbaImage& i) { return or_empty(tr::capture::jpeg_bytes(i, 88)); },
       [](const RgbaImage& i) { return plain_jpeg(i, 88); }},
      {"webp", [](const RgbaImage& i) { return or_empty(tr::capture::webp_lossless(i)); }, plain_webp},
      {"pdf-medium", [](const RgbaImage& i) { return or_empty(tr::capture::pdf_bytes(i, 6, 1.0f)); },
       [](const RgbaImage& i) { return plain_deflate(tr::capture::flatten_on_white(i).pixels, 6); }},
      {"fit-500k-jpeg",
       [](const RgbaImage& i) {
         auto fitted = tr::capture::encode_to_fit(i, SaveFormat::Jpeg, Compression::Medium, 1.0f, 500000);
         return fitted ? fitted->bytes : Bytes{};
       },
       [](const RgbaImage& i) { return plain_jpeg(i, 88); }},
      {"fit-500k-png",
       [](const RgbaImage& i) {
         auto fitted = tr::capture::encode_to_fit(i, SaveFormat::Png, Compression::Medium, 1.0f, 500000);
         return fitted ? fitted->bytes : Bytes{};
       },
       plain_png},
      {"fit-500k-webp",
       [](const RgbaImage& i) {
         auto fitted = tr::capture::encode_to_fit(i, SaveFormat::Webp, Compression::Medium, 1.0f, 500000);
         return fitted ? fitted->bytes : Bytes{};
       },
       plain_webp},
  };
}

void run(benchmark::State& state, const Encoder& encode, const RgbaImage& image) {
  std::size_t size = 0;
  for (auto _ : state) {
    Bytes bytes = encode(image);
    size = bytes.size();
    benchmark::DoNotOptimize(bytes.data());
  }
  state.counters["bytes"] = static_cast<double>(size);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pixels.size()));
}

void memcpy_run(benchmark::State& state, const RgbaImage& image) {
  std::vector<std::uint8_t> to(image.pixels.size());
  for (auto _ : state) {
    std::memcpy(to.data(), image.pixels.data(), to.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.pixels.size()));
}

// Keeps each run's time and size so the pairs can be compared at the end.
class PairReporter : public benchmark::ConsoleReporter {
 public:
  struct Result {
    double ms = 0;
    double bytes = 0;
  };
  std::map<std::string, Result> results;

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      Result& out = results[r.run_name.function_name];
      out.ms = r.GetAdjustedRealTime();
      auto bytes = r.counters.find("bytes");
      if (bytes != r.counters.end()) out.bytes = bytes->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (const auto& picture : pictures()) {
    const RgbaImage* image = &picture.image;
    benchmark::RegisterBenchmark(("memcpy/" + picture.name).c_str(), [image](benchmark::State& s) { memcpy_run(s, *image); })
        ->Unit(benchmark::kMillisecond);
    for (const auto& pair : pairs()) {
      const bool slow = pair.name.rfind("fit-", 0) == 0 || pair.name.rfind("png-high", 0) == 0 ||
                        pair.name.rfind("png-level9", 0) == 0;
      for (auto [who, encode] : {std::pair{"ours", pair.ours}, std::pair{"plain", pair.plain}}) {
        auto* b = benchmark::RegisterBenchmark((pair.name + "/" + who + "/" + picture.name).c_str(),
                                               [encode, image](benchmark::State& s) { run(s, encode, *image); });
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (slow) b->Iterations(2);
      }
    }
  }
  PairReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\n%-16s %-18s %10s %10s %12s %12s %8s %8s\n", "pair", "picture", "ours ms", "plain ms", "ours bytes",
              "plain bytes", "time x", "size x");
  for (const auto& picture : pictures())
    for (const auto& pair : pairs()) {
      auto ours = reporter.results.find(pair.name + "/ours/" + picture.name);
      auto plain = reporter.results.find(pair.name + "/plain/" + picture.name);
      if (ours == reporter.results.end() || plain == reporter.results.end()) continue;
      std::printf("%-16s %-18s %10.1f %10.1f %12.0f %12.0f %8.2f %8.2f\n", pair.name.c_str(), picture.name.c_str(),
                  ours->second.ms, plain->second.ms, ours->second.bytes, plain->second.bytes,
                  ours->second.ms / plain->second.ms, ours->second.bytes / std::max(plain->second.bytes, 1.0));
    }
  return 0;
}
