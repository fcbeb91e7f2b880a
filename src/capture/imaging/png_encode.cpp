// Every PNG is written here, framed by hand: signature, IHDR, PLTE and tRNS for indexed pictures,
// the zlib stream cut into IDAT chunks of 1 MiB as libpng cut it, IEND.
//
// Rows are filtered as libpng filters them with all five filters allowed: each row takes the
// filter whose output has the smallest sum of bytes read as signed (the earlier filter on a tie),
// a one-row picture tries only None and Sub, a one-pixel-wide one only None and Up.
//
// An RGBA picture of fewer than two bands (1 MiB of filtered rows each) is one zlib stream with
// libpng's settings, so it is the very stream libpng writes; at the fastest compression
// libdeflate's stream replaces it when shorter. Larger pictures are cut into bands of whole rows,
// filtered and deflated on a few threads, each band by two coders with the shorter kept: every
// zlib band after the first starts from the 32 KiB of filtered rows before it as its dictionary,
// a libdeflate band starts afresh, and every band ends on a block boundary. The bands' bits are
// joined end to end inside one zlib header, closed by an empty last block, and their Adler-32
// sums combined. Palette indices under 512 KiB of filtered rows are libpng's very stream too;
// larger ones are cut into 4 to 16 bands of at least 128 KiB, each deflated by libdeflate at its
// near-optimal level 10 (and by zlib at level 9 where a sample says zlib may come out shorter)
// and joined the same way.
#include "capture/imaging/png_encode.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace tr::capture {

namespace {

constexpr std::array<std::uint8_t, 8> kSignature{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::array<std::uint8_t, 12> kIend{0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
// IDAT chunks carry at most this much of the stream each (libpng's buffer as it was set up).
constexpr std::size_t kMaxIdat = std::size_t{1} << 20;
// libpng's limit on either side, kept.
constexpr std::uint32_t kMaxDimension = 1000000;
// Filtered rows per band, at least; pictures of fewer than two bands are one stream.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
constexpr std::size_t kWindow = 32768;
constexpr unsigned kMostThreads = 8;
// Palette indices under 512 KiB are one stream as libpng writes it. Larger ones are deflated in
// bands of at least 128 KiB, at most 16 of them (two for each thread, so that a band of noise and
// one of flat rows even out), by libdeflate at this level: its near-optimal parsing mostly comes
// out shorter than zlib's level 9 on screenshots reduced to a few colours, in a third of the time
// or less.
constexpr std::size_t kPaletteWholeBytes = std::size_t{512} << 10;
constexpr std::size_t kPaletteBandBytes = std::size_t{128} << 10;
constexpr std::size_t kPaletteMostBands = 2 * kMostThreads;
constexpr int kPaletteLevel = 10;

enum Filter : std::uint8_t { None = 0, Sub = 1, Up = 2, Average = 3, Paeth = 4 };
constexpr unsigned kAllFilters = 0x1f;

// What one file holds: the rows, their pixel layout and the chunks between IHDR and IDAT.
struct PngPicture {
  const std::uint8_t* rows = nullptr;
  std::uint32_t width = 0, height = 0;
  std::size_t bytes_per_pixel = 4;
  std::uint8_t colour_type = 6;
  std::span<const std::uint8_t> plte, trns;  // chunk data, empty when not written

  std::size_t row_bytes() const { return static_cast<std::size_t>(width) * bytes_per_pixel; }
  std::size_t line_bytes() const { return row_bytes() + 1; }
  std::size_t filtered_bytes() const { return line_bytes() * height; }
};

// Filtering.

// The byte F predicts from the one to the left (a), above (b) and above left (c). Average is
// the floor of the mean; Paeth's distances fit 16 bits. The narrow types let the compiler work on
// many bytes at once.
template <Filter F>
std::uint8_t predict(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  if constexpr (F == Sub) return a;
  if constexpr (F == Up) return b;
  if constexpr (F == Average) return static_cast<std::uint8_t>((a & b) + ((a ^ b) >> 1));
  if constexpr (F == Paeth) {
    const auto p = static_cast<std::int16_t>(b - c), q = static_cast<std::int16_t>(a - c);
    const auto r = static_cast<std::int16_t>(p + q);
    const auto pa = static_cast<std::int16_t>(p < 0 ? -p : p);
    const auto pb = static_cast<std::int16_t>(q < 0 ? -q : q);
    const auto pc = static_cast<std::int16_t>(r < 0 ? -r : r);
    return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
  }
  return 0;
}

// Writes `row` filtered by F against `above` into `out`; answers the sum of the output bytes
// read as signed (|v| is the smaller of v and 256 - v). The first pixel has no left neighbour
// and is done apart, which leaves a loop the compiler vectorises. A row has at most 4 million
// bytes, so the sum fits 32 bits.
template <Filter F, std::size_t Bpp>
std::uint32_t filter_row(const std::uint8_t* row, const std::uint8_t* above, std::size_t size,
                         std::uint8_t* out) {
  const std::size_t first = std::min(size, Bpp);
  std::uint32_t cost = 0;
  for (std::size_t i = 0; i < first; ++i) {
    const auto v = static_cast<std::uint8_t>(row[i] - predict<F>(0, above[i], 0));
    out[i] = v;
    cost += std::min(v, static_cast<std::uint8_t>(-v));
  }
  for (std::size_t i = first; i < size; ++i) {
    const auto v = static_cast<std::uint8_t>(row[i] - predict<F>(row[i - Bpp], above[i], above[i - Bpp]));
    out[i] = v;
    cost += std::min(v, static_cast<std::uint8_t>(-v));
  }
  return cost;
}

// Rows filtered as libpng filters them, with a scratch row for each filter tried.
template <std::size_t Bpp>
class RowFilter {
 public:
  explicit RowFilter(const PngPicture& picture)
      : m_picture(picture), m_size(picture.row_bytes()), m_zero(m_size), m_scratch(m_size * 4) {
    if (picture.height == 1) m_filters &= (1u << None) | (1u << Sub);
    if (picture.width == 1) m_filters &= (1u << None) | (1u << Up);
  }

  // Filters row y into `line`: its filter byte, then the row.
  void filter(std::uint32_t y, std::uint8_t* line) {
    const std::uint8_t* row = m_picture.rows + m_size * y;
    const std::uint8_t* above = y == 0 ? m_zero.data() : row - m_size;
    std::uint8_t* scratch = m_scratch.data();
    const std::array<const std::uint8_t*, 5> output{line + 1, scratch, scratch + m_size, scratch + 2 * m_size,
                                                    scratch + 3 * m_size};
    std::uint32_t best_cost = filter_row<None, Bpp>(row, above, m_size, line + 1);
    Filter best = None;
    auto consider = [&](Filter f, std::uint32_t cost) {
      if ((m_filters >> f & 1u) && cost < best_cost) {
        best_cost = cost;
        best = f;
      }
    };
    consider(Sub, filter_row<Sub, Bpp>(row, above, m_size, scratch));
    consider(Up, filter_row<Up, Bpp>(row, above, m_size, scratch + m_size));
    consider(Average, filter_row<Average, Bpp>(row, above, m_size, scratch + 2 * m_size));
    consider(Paeth, filter_row<Paeth, Bpp>(row, above, m_size, scratch + 3 * m_size));
    line[0] = best;
    if (best != None) std::memcpy(line + 1, output[best], m_size);
  }

 private:
  const PngPicture& m_picture;
  std::size_t m_size;
  unsigned m_filters = kAllFilters;
  std::vector<std::uint8_t> m_zero, m_scratch;
};

// Filters rows [first, end) of the picture into `out`, one line after another.
void filter_rows(const PngPicture& picture, std::uint32_t first, std::uint32_t end, std::uint8_t* out) {
  auto run = [&](auto& filter) {
    for (std::uint32_t y = first; y < end; ++y, out += picture.line_bytes()) filter.filter(y, out);
  };
  if (picture.bytes_per_pixel == 1) {
    RowFilter<1> filter(picture);
    run(filter);
  } else {
    RowFilter<4> filter(picture);
    run(filter);
  }
}

// Threads.

// Runs job(0) … job(count - 1) on up to `threads` threads, the calling one among them, each
// taking the next index as it becomes free; returns when all have run. When a thread cannot be
// started the others do its share. A job that throws ends nothing but its own run and makes the
// answer false.
template <class Job>
bool run_on_threads(std::size_t count, unsigned threads, const Job& job) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    for (std::size_t i; (i = next.fetch_add(1)) < count;) {
      try {
        job(i);
      } catch (...) {
        failed = true;
      }
    }
  };
  std::vector<std::jthread> helpers;
  try {
    helpers.reserve(threads);
    for (unsigned k = 1; k < threads && k < count; ++k) helpers.emplace_back(work);
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  work();
  helpers.clear();  // joins
  return !failed;
}

unsigned thread_count(std::size_t bands) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  return static_cast<unsigned>(std::min<std::size_t>({bands, hardware, kMostThreads}));
}

// Output.

void put_u32(std::uint8_t* at, std::uint32_t value) {
  at[0] = static_cast<std::uint8_t>(value >> 24);
  at[1] = static_cast<std::uint8_t>(value >> 16);
  at[2] = static_cast<std::uint8_t>(value >> 8);
  at[3] = static_cast<std::uint8_t>(value);
}

// The file around a zlib stream: signature, IHDR, PLTE and tRNS when given, the stream cut into
// IDAT chunks, IEND.
std::vector<std::uint8_t> png_file(const PngPicture& picture, const std::uint8_t* stream, std::size_t stream_size) {
  const std::size_t parts = std::max<std::size_t>(1, (stream_size + kMaxIdat - 1) / kMaxIdat);
  std::size_t size = kSignature.size() + 25 + stream_size + 12 * parts + kIend.size();
  if (!picture.plte.empty()) size += 12 + picture.plte.size();
  if (!picture.trns.empty()) size += 12 + picture.trns.size();
  std::vector<std::uint8_t> file(size);
  std::uint8_t* at = file.data();
  auto put = [&at](const void* bytes, std::size_t count) {
    if (count > 0) std::memcpy(at, bytes, count);
    at += count;
  };
  auto chunk = [&](const char* type, const std::uint8_t* data, std::size_t count) {
    put_u32(at, static_cast<std::uint32_t>(count));
    at += 4;
    put(type, 4);
    put(data, count);
    put_u32(at, libdeflate_crc32(libdeflate_crc32(0, type, 4), data, count));
    at += 4;
  };
  put(kSignature.data(), kSignature.size());
  std::array<std::uint8_t, 13> ihdr{};
  put_u32(ihdr.data(), picture.width);
  put_u32(ihdr.data() + 4, picture.height);
  ihdr[8] = 8;  // bit depth
  ihdr[9] = picture.colour_type;
  // Then deflate, adaptive filtering, no interlacing: all zero.
  chunk("IHDR", ihdr.data(), ihdr.size());
  if (!picture.plte.empty()) chunk("PLTE", picture.plte.data(), picture.plte.size());
  if (!picture.trns.empty()) chunk("tRNS", picture.trns.data(), picture.trns.size());
  for (std::size_t from = 0; from < stream_size; from += kMaxIdat)
    chunk("IDAT", stream + from, std::min(kMaxIdat, stream_size - from));
  put(kIend.data(), kIend.size());
  return file;
}

// Compression.

// How a stretch of filtered rows is deflated: by zlib with these settings, or by libdeflate.
struct Coder {
  bool libdeflate = false;
  int level = 6;
  int strategy = Z_FILTERED;
  int mem_level = 8;
  bool sampled = false;  // a band tries it only when a sample does not rule it out:
  int loses_by = 25;     // when the sample comes out longer than the first coder's by 1/loses_by
};

int level_of(PngCompression compression) {
  switch (compression) {
    case PngCompression::Fastest: return 1;
    case PngCompression::Level6: return 6;
    case PngCompression::Level9: return 9;
  }
  return 6;
}

// zlib as libpng set it up: the fastest compression with the run-length strategy, the others
// filtered (the default strategy for a 1x1 picture, which libpng leaves unfiltered).
Coder libpng_coder(const PngPicture& picture, PngCompression compression) {
  if (compression == PngCompression::Fastest) return {false, 1, Z_RLE, 8};
  const bool filtered = picture.width > 1 || picture.height > 1;
  return {false, level_of(compression), filtered ? Z_FILTERED : Z_DEFAULT_STRATEGY, 8};
}

// The ways each band is deflated, the shortest kept. The fastest compression: zlib's run-length
// strategy and libdeflate. RGBA rows: Z_FILTERED, for noisy rows that short matches only
// lengthen, and the default strategy, for flat and repeated ones, tried unless a sample rules it
// out; both at memory level 9, whose blocks hold twice the symbols of libpng's and whose match
// finder hashes more finely. Palette indices: libdeflate at kPaletteLevel, and zlib's Z_FILTERED
// at memory level 9 unless a sample comes out over 1 % longer than libdeflate's (on screenshots
// it does; on pictures reduced by averaging, whose text and edges are blends, zlib wins by a
// little). Over the bench and test pictures the bands come out shorter than libpng's one stream,
// band borders included.
std::vector<Coder> band_coders(const PngPicture& picture, PngCompression compression) {
  const int level = level_of(compression);
  if (picture.bytes_per_pixel == 1) return {{true, kPaletteLevel, 0, 0}, {false, level, Z_FILTERED, 9, true, 100}};
  if (compression == PngCompression::Fastest) return {{false, level, Z_RLE, 9}, {true, level, 0, 0}};
  return {{false, level, Z_FILTERED, 9}, {false, level, Z_DEFAULT_STRATEGY, 9, true}};
}

bool any_zlib_coder(const std::vector<Coder>& coders) {
  return std::any_of(coders.begin(), coders.end(), [](const Coder& c) { return !c.libdeflate; });
}

// libpng's window for a stream of `size` bytes: the smallest that still sees all of it.
int window_bits(std::size_t size) {
  int bits = 15;
  if (size <= 16384)
    for (std::size_t half = std::size_t{1} << (bits - 1); size + 262 <= half && bits > 9; half >>= 1) --bits;
  return bits;
}

struct Deflater {
  z_stream z{};
  bool open = false;
  ~Deflater() {
    if (open) deflateEnd(&z);
  }
};

struct Inflater {
  z_stream z{};
  bool open = false;
  ~Inflater() {
    if (open) inflateEnd(&z);
  }
};

struct CompressorFree {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// A whole zlib stream.
struct Stream {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size = 0;
};

// The rows as one zlib stream by `coder` (a zlib coder gets libpng's window); empty on failure.
Stream deflate_whole(const Coder& coder, const std::uint8_t* rows, std::size_t size) {
  Stream out;
  if (coder.libdeflate) {
    Compressor compressor(libdeflate_alloc_compressor(coder.level));
    if (!compressor) return out;
    const std::size_t room = libdeflate_zlib_compress_bound(compressor.get(), size);
    out.bytes.reset(new std::uint8_t[room]);
    out.size = libdeflate_zlib_compress(compressor.get(), rows, size, out.bytes.get(), room);
    return out;
  }
  Deflater d;
  if (deflateInit2(&d.z, coder.level, Z_DEFLATED, window_bits(size), coder.mem_level, coder.strategy) != Z_OK)
    return out;
  d.open = true;
  const std::size_t room = deflateBound(&d.z, size);
  out.bytes.reset(new std::uint8_t[room]);
  d.z.next_in = const_cast<std::uint8_t*>(rows);
  d.z.avail_in = static_cast<uInt>(size);
  d.z.next_out = out.bytes.get();
  d.z.avail_out = static_cast<uInt>(room);
  if (deflate(&d.z, Z_FINISH) == Z_STREAM_END) out.size = d.z.total_out;
  return out;
}

// Raw deflate blocks, none of them the last: `bits` bits, the last byte's bits past them zero.
struct Blocks {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t bits = 0;
};

void clear_bits_after(Blocks& blocks) {
  if (blocks.bits % 8) blocks.bytes[blocks.bits / 8] &= static_cast<std::uint8_t>((1u << (blocks.bits % 8)) - 1);
}

// `size` bytes deflated by zlib into blocks that end where the bytes do, matching into the
// `dictionary` bytes before them.
bool zlib_blocks(const Coder& coder, const std::uint8_t* input, std::size_t size, std::size_t dictionary,
                 Blocks& out) {
  Deflater d;
  if (deflateInit2(&d.z, coder.level, Z_DEFLATED, -15, coder.mem_level, coder.strategy) != Z_OK) return false;
  d.open = true;
  if (dictionary > 0 && deflateSetDictionary(&d.z, input - dictionary, static_cast<uInt>(dictionary)) != Z_OK)
    return false;
  const std::size_t room = deflateBound(&d.z, size) + 16;
  out.bytes.reset(new std::uint8_t[room]);
  d.z.next_in = const_cast<std::uint8_t*>(input);
  d.z.avail_in = static_cast<uInt>(size);
  d.z.next_out = out.bytes.get();
  d.z.avail_out = static_cast<uInt>(room);
  // Z_BLOCK ends the block without aligning it; the bits held past the last whole byte then
  // come out ahead of an empty stored block, which is not kept.
  if (deflate(&d.z, Z_BLOCK) != Z_OK || d.z.avail_in != 0) return false;
  unsigned pending = 0;
  int held = 0;
  if (deflatePending(&d.z, &pending, &held) != Z_OK || pending != 0) return false;
  out.bits = d.z.total_out * 8 + static_cast<std::size_t>(held);
  if (held > 0 && deflate(&d.z, Z_SYNC_FLUSH) != Z_OK) return false;
  clear_bits_after(out);
  return true;
}

// `size` bytes deflated by libdeflate, which ends its stream with a last block. zlib's inflate,
// stopping at each block boundary, finds where that block starts (its last-block bit is then
// cleared) and the bit where it ends. Answers false too when the stream cannot come out shorter
// than `to_beat` bits, found before the walk from its length in bytes.
bool libdeflate_blocks(const Coder& coder, const std::uint8_t* input, std::size_t size, std::size_t to_beat,
                       Blocks& out) {
  Compressor compressor(libdeflate_alloc_compressor(coder.level));
  if (!compressor) return false;
  const std::size_t room = libdeflate_deflate_compress_bound(compressor.get(), size);
  out.bytes.reset(new std::uint8_t[room]);
  const std::size_t written = libdeflate_deflate_compress(compressor.get(), input, size, out.bytes.get(), room);
  // The stream ends in its last byte, after at least one of its bits.
  if (written == 0 || written * 8 - 7 >= to_beat) return false;

  Inflater walk;
  if (inflateInit2(&walk.z, -15) != Z_OK) return false;
  walk.open = true;
  walk.z.next_in = out.bytes.get();
  walk.z.avail_in = static_cast<uInt>(written);
  // The bytes inflated are not kept: the output space is reused, inflate keeps its own window.
  std::array<std::uint8_t, 64 * 1024> expanded;
  std::size_t last_start = 0;
  for (;;) {
    walk.z.next_out = expanded.data();
    walk.z.avail_out = static_cast<uInt>(expanded.size());
    if (inflate(&walk.z, Z_BLOCK) != Z_OK) return false;
    if (!(walk.z.data_type & 128)) {
      if (walk.z.avail_out == 0) continue;  // the space filled up mid-block
      return false;
    }
    // At a boundary: data_type counts the bits of the last byte read that are not yet used, and
    // adds 64 once the last block has begun.
    const std::size_t at = walk.z.total_in * 8 - static_cast<std::size_t>(walk.z.data_type & 7);
    if (walk.z.data_type & 64) {
      out.bits = at;
      break;
    }
    last_start = at;
  }
  if (walk.z.total_out != size) return false;
  out.bytes[last_start / 8] &= static_cast<std::uint8_t>(~(1u << (last_start % 8)));
  clear_bits_after(out);
  return true;
}

// The size of `size` bytes deflated alone by a coder; 0 on failure.
std::size_t sample_size(const Coder& coder, const std::uint8_t* input, std::size_t size) {
  if (coder.libdeflate) {
    Compressor compressor(libdeflate_alloc_compressor(coder.level));
    if (!compressor) return 0;
    const std::size_t room = libdeflate_deflate_compress_bound(compressor.get(), size);
    std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room]);
    return libdeflate_deflate_compress(compressor.get(), input, size, out.get(), room);
  }
  Deflater d;
  if (deflateInit2(&d.z, coder.level, Z_DEFLATED, -15, coder.mem_level, coder.strategy) != Z_OK) return 0;
  d.open = true;
  const std::size_t room = deflateBound(&d.z, size);
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[room]);
  d.z.next_in = const_cast<std::uint8_t*>(input);
  d.z.avail_in = static_cast<uInt>(size);
  d.z.next_out = out.get();
  d.z.avail_out = static_cast<uInt>(room);
  return deflate(&d.z, Z_FINISH) == Z_STREAM_END ? d.z.total_out : 0;
}

constexpr std::size_t kSample = 64 * 1024;
constexpr std::size_t kLeastSample = 16 * 1024;

// Whether `coder` deflates 64 KiB from the middle of the band (a quarter of a shorter band)
// clearly longer than the first coder (by coder.loses_by); the band then skips it. Noisy RGBA
// rows lose 4 % to short matches; zlib loses more than 1 % to libdeflate on most palette indices.
bool coder_loses(const Coder& first, const Coder& coder, const std::uint8_t* input, std::size_t size) {
  const std::size_t length = std::min(kSample, size / 4);
  if (length < kLeastSample) return false;
  const std::uint8_t* sample = input + size / 2 - length / 2;
  const std::size_t first_size = sample_size(first, sample, length);
  const std::size_t size_here = sample_size(coder, sample, length);
  return first_size > 0 && size_here > first_size + first_size / static_cast<std::size_t>(coder.loses_by);
}

// Whether the blocks hold a stored block. A stored block pads its header to a whole byte, so
// such blocks keep their meaning only when they start on a byte boundary as they were made.
// zlib's inflate, stopping at each block boundary, tells where the next header starts; its
// type is the two bits after the last-block bit.
bool has_stored_block(const Blocks& blocks) {
  const std::size_t count = (blocks.bits + 7) / 8;
  auto type_at = [&](std::size_t at) {
    auto bit = [&](std::size_t i) { return (blocks.bytes[i / 8] >> (i % 8)) & 1u; };
    return bit(at + 1) | bit(at + 2) << 1;
  };
  if (blocks.bits < 3) return false;
  if (type_at(0) == 0) return true;
  Inflater walk;
  if (inflateInit2(&walk.z, -15) != Z_OK) return true;  // unknown: treated as stored
  walk.open = true;
  walk.z.next_in = blocks.bytes.get();
  walk.z.avail_in = static_cast<uInt>(count);
  std::array<std::uint8_t, 64 * 1024> expanded;
  for (;;) {
    walk.z.next_out = expanded.data();
    walk.z.avail_out = static_cast<uInt>(expanded.size());
    const int status = inflate(&walk.z, Z_BLOCK);
    if (status != Z_OK) return status != Z_BUF_ERROR;  // the blocks end without a last block
    if (!(walk.z.data_type & 128)) {
      if (walk.z.avail_out == 0) continue;
      return walk.z.avail_in != 0;  // input used up mid-block: the end; else unknown
    }
    const std::size_t at = walk.z.total_in * 8 - static_cast<std::size_t>(walk.z.data_type & 7);
    if (at + 3 > blocks.bits) return false;
    if (type_at(at) == 0) return true;
  }
}

// One band of rows, deflated: its blocks and the Adler-32 of its filtered bytes.
struct Band {
  Blocks blocks;
  uLong adler = 1;
  std::size_t size = 0;  // filtered bytes
  bool stored = false;   // its blocks hold a stored block
  bool ok = false;
};

// Filters rows [first, end), and, for zlib coders, the rows whose last 32 KiB precede them as
// their dictionary, and deflates them with each band coder that the sample leaves in, keeping the
// shortest blocks. The band fails when no coder gives it blocks.
void deflate_band(const PngPicture& picture, PngCompression compression, std::uint32_t first, std::uint32_t end,
                  Band& band) {
  const auto coders = band_coders(picture, compression);
  const std::size_t line = picture.line_bytes();
  const auto lead_rows = any_zlib_coder(coders)
                             ? std::min<std::uint32_t>(first, static_cast<std::uint32_t>((kWindow + line - 1) / line))
                             : 0u;
  const std::size_t lead = line * lead_rows;
  band.size = line * (end - first);
  std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[lead + band.size]);
  filter_rows(picture, first - lead_rows, end, rows.get());
  const std::uint8_t* input = rows.get() + lead;
  band.adler = adler32_z(1, input, band.size);
  bool any = false;
  for (const Coder& coder : coders) {
    if (coder.sampled && coder_loses(coders[0], coder, input, band.size)) continue;
    Blocks blocks;
    if (coder.libdeflate) {
      // Its failing leaves the blocks the band has, if any.
      const std::size_t to_beat = any ? band.blocks.bits : SIZE_MAX;
      if (libdeflate_blocks(coder, input, band.size, to_beat, blocks) && blocks.bits < to_beat) {
        band.blocks = std::move(blocks);
        any = true;
      }
      continue;
    }
    if (!zlib_blocks(coder, input, band.size, std::min(lead, kWindow), blocks)) return;
    if (!any || blocks.bits < band.blocks.bits) band.blocks = std::move(blocks);
    any = true;
  }
  if (!any) return;
  band.stored = has_stored_block(band.blocks);
  band.ok = true;
}

// Writes bit strings one after another in deflate's order, lowest bit first. The bits of a
// string's last byte past its end must be zero; one byte past the written bits may be touched.
class BitJoiner {
 public:
  explicit BitJoiner(std::uint8_t* out) : m_out(out) {}

  void append(const std::uint8_t* bytes, std::size_t bits) {
    const std::size_t count = (bits + 7) / 8;
    const unsigned shift = m_bits % 8;
    std::uint8_t* at = m_out + m_bits / 8;
    if (shift == 0) {
      std::memcpy(at, bytes, count);
    } else if (count > 0) {
      // Each byte out takes the low bits of one byte in and the high bits of the one before.
      at[0] = static_cast<std::uint8_t>((at[0] & ((1u << shift) - 1)) | (bytes[0] << shift));
      for (std::size_t i = 1; i < count; ++i)
        at[i] = static_cast<std::uint8_t>((bytes[i] << shift) | (bytes[i - 1] >> (8 - shift)));
      at[count] = static_cast<std::uint8_t>(bytes[count - 1] >> (8 - shift));
    }
    m_bits += bits;
  }
  std::size_t bytes() const { return (m_bits + 7) / 8; }
  bool aligned() const { return m_bits % 8 == 0; }

  // An empty stored block, not the last: its header and the zero bits up to the next byte, then
  // a length of 0 and its complement. What follows starts on a byte boundary.
  void align() {
    static constexpr std::array<std::uint8_t, 1> kHeader{0};
    static constexpr std::array<std::uint8_t, 4> kEmpty{0x00, 0x00, 0xff, 0xff};
    append(kHeader.data(), 3);
    if (!aligned()) append(kHeader.data(), 8 - m_bits % 8);
    append(kEmpty.data(), 32);
  }

 private:
  std::uint8_t* m_out;
  std::size_t m_bits = 0;
};

// The stream ends with an empty last block of fixed codes: the last-block bit, the block type
// (01) and the end-of-block code (seven zero bits).
constexpr std::array<std::uint8_t, 2> kFinalBlock{0x03, 0x00};
constexpr std::size_t kFinalBits = 10;

// The zlib header of a 32 KiB window at this level, as zlib writes it.
std::array<std::uint8_t, 2> zlib_header(int level) {
  const unsigned level_flags = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
  unsigned header = (Z_DEFLATED + (7u << 4)) << 8 | level_flags << 6;
  header += 31 - header % 31;
  return {static_cast<std::uint8_t>(header >> 8), static_cast<std::uint8_t>(header)};
}

// A picture of fewer than two bands, or palette indices under kPaletteWholeBytes: libpng's very
// stream, or for RGBA at the fastest compression libdeflate's when that is shorter.
Result<std::vector<std::uint8_t>> encode_whole(const PngPicture& picture, PngCompression compression) {
  const std::size_t size = picture.filtered_bytes();
  std::unique_ptr<std::uint8_t[]> rows(new std::uint8_t[size]);
  filter_rows(picture, 0, picture.height, rows.get());
  Stream best = deflate_whole(libpng_coder(picture, compression), rows.get(), size);
  if (best.size == 0) return fail("the PNG could not be compressed");
  if (compression == PngCompression::Fastest && picture.bytes_per_pixel == 4) {
    Stream other = deflate_whole(band_coders(picture, compression)[1], rows.get(), size);
    if (other.size > 0 && other.size < best.size) best = std::move(other);
  }
  return png_file(picture, best.bytes.get(), best.size);
}

Result<std::vector<std::uint8_t>> encode_bands(const PngPicture& picture, PngCompression compression,
                                               std::size_t band_count) {
  // Whole rows per band, spread evenly.
  const std::uint32_t height = picture.height;
  auto first_row = [&](std::size_t k) { return static_cast<std::uint32_t>(std::uint64_t{height} * k / band_count); };
  std::vector<Band> bands(band_count);
  const bool ran = run_on_threads(band_count, thread_count(band_count), [&](std::size_t k) {
    deflate_band(picture, compression, first_row(k), first_row(k + 1), bands[k]);
  });
  if (!ran || std::any_of(bands.begin(), bands.end(), [](const Band& b) { return !b.ok; }))
    return fail("the PNG could not be compressed");

  // Room for an aligning empty stored block (at most 3 + 7 + 32 bits) ahead of each band.
  std::size_t bits = kFinalBits;
  for (const Band& band : bands) bits += band.blocks.bits + (band.stored ? 42 : 0);
  const std::size_t stream_size = 2 + (bits + 7) / 8 + 4;
  std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[stream_size + 1]);
  const auto header = zlib_header(level_of(compression));
  std::memcpy(stream.get(), header.data(), header.size());
  BitJoiner joiner(stream.get() + 2);
  uLong adler = 1;
  for (Band& band : bands) {
    if (band.stored && !joiner.aligned()) joiner.align();
    joiner.append(band.blocks.bytes.get(), band.blocks.bits);
    adler = adler32_combine(adler, band.adler, static_cast<z_off_t>(band.size));
    band.blocks.bytes.reset();
  }
  joiner.append(kFinalBlock.data(), kFinalBits);
  put_u32(stream.get() + 2 + joiner.bytes(), static_cast<std::uint32_t>(adler));
  return png_file(picture, stream.get(), 2 + joiner.bytes() + 4);
}

Result<std::vector<std::uint8_t>> encode_picture(const PngPicture& picture, PngCompression compression) {
  if (picture.width == 0 || picture.height == 0) return fail("a PNG needs at least one pixel");
  if (picture.width > kMaxDimension || picture.height > kMaxDimension)
    return fail("the picture is too large for a PNG");
  try {
    const bool palette = picture.bytes_per_pixel == 1;
    const std::size_t bands =
        palette ? picture.filtered_bytes() < kPaletteWholeBytes
                      ? 1
                      : std::min<std::size_t>({picture.filtered_bytes() / kPaletteBandBytes, kPaletteMostBands,
                                               picture.height})
                : std::min<std::size_t>(picture.filtered_bytes() / kBandBytes, picture.height);
    if (bands < 2) return encode_whole(picture, compression);
    return encode_bands(picture, compression, bands);
  } catch (const std::bad_alloc&) {
    return fail("there is not enough memory to encode the PNG");
  }
}

Result<std::vector<std::uint8_t>> encode_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                              std::uint32_t height, PngCompression compression) {
  if (rgba.size() != static_cast<std::size_t>(width) * height * 4u) return fail("Invalid buffer length");
  PngPicture picture;
  picture.rows = rgba.data();
  picture.width = width;
  picture.height = height;
  return encode_picture(picture, compression);
}

}  // namespace

Status write_png(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                 PngCompression compression, const PngWriter& write) {
  auto file = encode_rgba(rgba, width, height, compression);
  if (!file) return fail(file.error());
  bool written = false;
  try {
    written = write(*file);
  } catch (...) {
    written = false;
  }
  if (!written) return fail("the PNG could not be written");
  return {};
}

Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image, PngCompression compression) {
  return encode_rgba(image.pixels, image.width, image.height, compression);
}

Result<std::vector<std::uint8_t>> write_palette_png(std::uint32_t width, std::uint32_t height,
                                                    std::span<const PaletteEntry> palette,
                                                    std::span<const std::uint8_t> indices) {
  if (palette.empty() || palette.size() > 256) return fail("the palette must have 1 to 256 colours");
  if (indices.size() != static_cast<std::size_t>(width) * height) return fail("Invalid buffer length");
  if (!indices.empty() && *std::max_element(indices.begin(), indices.end()) >= palette.size())
    return fail("a pixel names no colour of the palette");
  std::array<std::uint8_t, 3 * 256> plte{};
  std::array<std::uint8_t, 256> trns{};
  bool translucent = false;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    plte[3 * i] = palette[i].r;
    plte[3 * i + 1] = palette[i].g;
    plte[3 * i + 2] = palette[i].b;
    trns[i] = palette[i].a;
    translucent = translucent || palette[i].a != 255;
  }
  PngPicture picture;
  picture.rows = indices.data();
  picture.width = width;
  picture.height = height;
  picture.bytes_per_pixel = 1;
  picture.colour_type = 3;
  picture.plte = std::span<const std::uint8_t>(plte.data(), 3 * palette.size());
  if (translucent) picture.trns = std::span<const std::uint8_t>(trns.data(), palette.size());
  return encode_picture(picture, PngCompression::Level9);
}

}  // namespace tr::capture
