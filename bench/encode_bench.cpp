// Saving a capture: each encoder on 1920x1080 and 3840x2160 screenshots (a text-heavy user
// interface and a photo-like picture), each beside the plain library call with its default
// settings on the same pixels, and beside memcpy of the same bytes (the floor: the picture has
// to cross memory at least once). encode_to_fit under 500 KB is set beside one plain encoding.
//
// PNG at each compression (low, medium, high as saving runs them) is set beside one libdeflate
// level-6 call over the picture's raw RGBA rows (a floor for a PNG: no filtering, no chunks, one
// thread). The indexed PNG of each colour count that fitting tries (the picture quantised once,
// outside the timing) is set beside one libdeflate level-6 call over its raw indices, and beside
// libpng with zlib at level 9 on the same indices. After the table, encode_to_fit under 500 KB in each format is also set beside one
// encoding of ours in that format at medium compression, with the memory one fit takes at its
// peak, and the peak resident memory of the whole run is printed.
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

#include <malloc.h>
#include <sys/resource.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench_memory.h"
#include "capture/imaging/encode_capture.h"
#include "capture/imaging/encode_to_fit.h"
#include "capture/imaging/exact_palette.h"
#include "capture/imaging/flatten_on_white.h"
#include "capture/imaging/jpeg_encode.h"
#include "capture/imaging/neuquant.h"
#include "capture/imaging/pdf_encode.h"
#include "capture/imaging/png_encode.h"
#include "capture/imaging/quantised_png.h"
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

// libpng with zlib as the PNG encoder was set up before it deflated in bands: every filter,
// level 1 with the run-length strategy for low, level 6 for medium, level 9 for high (indexed
// when the picture has at most 256 colours); 1 MiB IDAT chunks.
Bytes libpng_before(const std::uint8_t* rows, std::uint32_t w, std::uint32_t h, int level,
                    const std::vector<tr::capture::PaletteEntry>* palette) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  std::vector<png_color> plte;
  if (palette)
    for (const auto& e : *palette) plte.push_back({e.r, e.g, e.b});
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return {};
  }
  png_set_write_fn(png, &out, [](png_structp p, png_bytep data, size_t n) {
    auto* bytes = static_cast<Bytes*>(png_get_io_ptr(p));
    bytes->insert(bytes->end(), data, data + n);
  }, nullptr);
  png_set_IHDR(png, info, w, h, 8, palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (palette) png_set_PLTE(png, info, plte.data(), static_cast<int>(plte.size()));
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_set_compression_level(png, level);
  if (level == 1) png_set_compression_strategy(png, Z_RLE);
  png_set_compression_buffer_size(png, 1u << 20);
  png_write_info(png, info);
  const std::size_t stride = std::size_t{w} * (palette ? 1 : 4);
  for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, const_cast<std::uint8_t*>(rows) + stride * y);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

Bytes png_before(const RgbaImage& image, int level) {
  if (level == 9)
    if (auto indexed = tr::capture::exact_palette(image))
      return libpng_before(indexed->indices.data(), image.width, image.height, 9, &indexed->palette);
  return libpng_before(image.pixels.data(), image.width, image.height, level, nullptr);
}

// The picture quantised to `colours` as fitting quantises it, once per picture and count.
struct Quantised {
  std::vector<tr::capture::PaletteEntry> palette;
  std::vector<std::uint8_t> indices;
};

const Quantised& quantised(const RgbaImage& image, std::uint32_t colours) {
  static std::map<std::pair<const RgbaImage*, std::uint32_t>, Quantised> made;
  auto [it, fresh] = made.try_emplace({&image, colours});
  if (fresh) {
    const std::size_t count = std::size_t{image.width} * image.height;
    const tr::capture::NeuQuant quantiser(tr::capture::quantiser_sample_factor(count), colours, image.pixels);
    it->second.palette = quantiser.palette();
    it->second.indices.resize(count);
    for (std::size_t i = 0; i < count; ++i)
      it->second.indices[i] = static_cast<std::uint8_t>(quantiser.index_of(&image.pixels[i * 4]));
  }
  return it->second;
}

Bytes plain_libdeflate_bytes(const std::vector<std::uint8_t>& bytes, int level) {
  libdeflate_compressor* compressor = libdeflate_alloc_compressor(level);
  Bytes out(libdeflate_zlib_compress_bound(compressor, bytes.size()));
  out.resize(libdeflate_zlib_compress(compressor, bytes.data(), bytes.size(), out.data(), out.size()));
  libdeflate_free_compressor(compressor);
  return out;
}

using Encoder = std::function<Bytes(const RgbaImage&)>;

Bytes or_empty(tr::Result<Bytes> bytes) { return bytes ? std::move(*bytes) : Bytes{}; }

tr::Result<Bytes> palette_png(const RgbaImage& image, std::uint32_t colours) {
  const Quantised& q = quantised(image, colours);
  return tr::capture::write_palette_png(image.width, image.height, q.palette, q.indices);
}

struct Pair {
  std::string name;
  Encoder ours, plain;
};

std::vector<Pair> pairs() {
  using tr::capture::PngCompression;
  return {
      {"png-low", [](const RgbaImage& i) { return or_empty(tr::capture::encode_capture(i, SaveFormat::Png, Compression::Low, 1.0f)); },
       [](const RgbaImage& i) { return plain_libdeflate(i, 6); }},
      {"png-medium", [](const RgbaImage& i) { return or_empty(tr::capture::encode_capture(i, SaveFormat::Png, Compression::Medium, 1.0f)); },
       [](const RgbaImage& i) { return plain_libdeflate(i, 6); }},
      {"png-high", [](const RgbaImage& i) { return or_empty(tr::capture::encode_capture(i, SaveFormat::Png, Compression::High, 1.0f)); },
       [](const RgbaImage& i) { return plain_libdeflate(i, 6); }},
      // RGBA at level 9: what high writes for a picture of more than 256 colours (the user
      // interface has fewer, and high writes it indexed).
      {"png-level9", [](const RgbaImage& i) { return or_empty(tr::capture::encode_png(i, PngCompression::Level9)); },
       [](const RgbaImage& i) { return plain_libdeflate(i, 6); }},
      {"jpeg-medium", [](const RgbaImage& i) { return or_empty(tr::capture::jpeg_bytes(i, 88)); },
       [](const RgbaImage& i) { return plain_jpeg(i, 88); }},
      {"webp", [](const RgbaImage& i) { return or_empty(tr::capture::webp_lossless(i)); }, plain_webp},
      {"pdf-medium", [](const RgbaImage& i) { return or_empty(tr::capture::pdf_bytes(i, 6, 1.0f)); },
       [](const RgbaImage& i) { return plain_deflate(tr::capture::flatten_on_white(i).pixels, 6); }},
      {"png-colours256", [](const RgbaImage& i) { return or_empty(palette_png(i, 256)); },
       [](const RgbaImage& i) { return plain_libdeflate_bytes(quantised(i, 256).indices, 6); }},
      {"png-colours32", [](const RgbaImage& i) { return or_empty(palette_png(i, 32)); },
       [](const RgbaImage& i) { return plain_libdeflate_bytes(quantised(i, 32).indices, 6); }},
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

// The PNG encoder as it was, for the pairs whose ours is a PNG at a compression: run as
// "<pair>/before/<picture>" and set beside ours in a second table.
std::map<std::string, Encoder> befores() {
  return {{"png-low", [](const RgbaImage& i) { return png_before(i, 1); }},
          {"png-medium", [](const RgbaImage& i) { return png_before(i, 6); }},
          {"png-high", [](const RgbaImage& i) { return png_before(i, 9); }},
          {"png-level9", [](const RgbaImage& i) { return libpng_before(i.pixels.data(), i.width, i.height, 9, nullptr); }},
          {"png-colours256",
           [](const RgbaImage& i) {
             const Quantised& q = quantised(i, 256);
             return libpng_before(q.indices.data(), i.width, i.height, 9, &q.palette);
           }},
          {"png-colours32", [](const RgbaImage& i) {
             const Quantised& q = quantised(i, 32);
             return libpng_before(q.indices.data(), i.width, i.height, 9, &q.palette);
           }}};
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

// The fits and the plain encoding of ours each is set beside.
struct FitPair {
  std::string fit, plain;
  SaveFormat format;
};

std::vector<FitPair> fit_pairs() {
  return {{"fit-500k-png", "png-medium", SaveFormat::Png},
          {"fit-500k-jpeg", "jpeg-medium", SaveFormat::Jpeg},
          {"fit-500k-webp", "webp", SaveFormat::Webp}};
}

// The resident memory one fit under 500 KB reaches above what the process held before it: the
// peak is reset (clear_refs 5) just before the fit and read just after; -1 when unknown.
double fit_peak_mib(const RgbaImage& image, SaveFormat format) {
  return tr::bench::peak_mib([&] {
    auto fitted = tr::capture::encode_to_fit(image, format, Compression::Medium, 1.0f, 500000);
    benchmark::DoNotOptimize(fitted);
  });
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The quantisations the indexed pairs encode, made before any timing.
  for (const auto& picture : pictures())
    for (std::uint32_t colours : {256u, 32u}) quantised(picture.image, colours);
  const auto all_befores = befores();
  for (const auto& picture : pictures()) {
    const RgbaImage* image = &picture.image;
    benchmark::RegisterBenchmark(("memcpy/" + picture.name).c_str(), [image](benchmark::State& s) { memcpy_run(s, *image); })
        ->Unit(benchmark::kMillisecond);
    for (const auto& pair : pairs()) {
      const bool slow = pair.name.rfind("fit-", 0) == 0 || pair.name.rfind("png-high", 0) == 0 ||
                        pair.name.rfind("png-level9", 0) == 0 || pair.name.rfind("png-colours", 0) == 0;
      std::vector<std::pair<std::string, Encoder>> runs{{"ours", pair.ours}, {"plain", pair.plain}};
      if (auto before = all_befores.find(pair.name); before != all_befores.end()) runs.emplace_back("before", before->second);
      for (const auto& [who, encode] : runs) {
        auto* b = benchmark::RegisterBenchmark((pair.name + "/" + who + "/" + picture.name).c_str(),
                                               [encode, image](benchmark::State& s) { run(s, encode, *image); });
        b->Unit(benchmark::kMillisecond)->UseRealTime();
        if (slow) b->Iterations(2);
      }
    }
  }
  tr::bench::KeepingReporter reporter;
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

  // PNG beside the encoder as it was.
  std::printf("\n%-16s %-18s %10s %10s %12s %12s %8s %8s\n", "png", "picture", "ours ms", "before ms", "ours bytes",
              "before bytes", "time x", "size x");
  for (const auto& picture : pictures())
    for (const auto& [name, encode] : befores()) {
      auto ours = reporter.results.find(name + "/ours/" + picture.name);
      auto before = reporter.results.find(name + "/before/" + picture.name);
      if (ours == reporter.results.end() || before == reporter.results.end()) continue;
      std::printf("%-16s %-18s %10.1f %10.1f %12.0f %12.0f %8.2f %8.4f\n", name.c_str(), picture.name.c_str(),
                  ours->second.ms, before->second.ms, ours->second.bytes, before->second.bytes,
                  ours->second.ms / before->second.ms, ours->second.bytes / std::max(before->second.bytes, 1.0));
    }

  // Each fit beside one plain encoding of ours in its format at medium compression: how many
  // plain encodes the search costs (the aim is at most 2), and the memory one fit takes at its
  // peak above what the process held before it (measured on a run of its own after the table).
  std::printf("\n%-16s %-18s %10s %10s %8s %14s %12s\n", "fit", "picture", "fit ms", "plain ms", "time x",
              "fit peak MiB", "fit bytes");
  for (const auto& picture : pictures())
    for (const auto& [fit, plain, format] : fit_pairs()) {
      auto f = reporter.results.find(fit + "/ours/" + picture.name);
      auto p = reporter.results.find(plain + "/ours/" + picture.name);
      if (f == reporter.results.end() || p == reporter.results.end()) continue;
      const double peak = fit_peak_mib(picture.image, format);
      std::printf("%-16s %-18s %10.1f %10.1f %8.2f %14.1f %12.0f\n", fit.c_str(), picture.name.c_str(), f->second.ms,
                  p->second.ms, f->second.ms / p->second.ms, peak, f->second.bytes);
    }

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("\npeak resident memory: %.1f MiB (ru_maxrss, the whole run)\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
  return 0;
}
