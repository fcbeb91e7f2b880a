/*
 * Supplies an application's icon as PNG bytes, from a file cache where possible. The launch path
 * and its last-write time are fed into a byte stream, hashed with SipHash and turned into the
 * cache file's name, so a changed program gets a new name and is drawn again. A cached file has to
 * decode before its bytes are returned; otherwise the caller's drawer supplies the pixels, which
 * are checked, encoded and saved. The file under the old name is left in place.
 */
#include "delivery/send_icons.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/file_helpers.h"
#include "base/text.h"
#include "capture/imaging/png_encode.h"
#include "delivery/kept_image.h"

namespace tr::delivery {

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kFiletimeEpochOffset = 11644473600;  // seconds from 1601 to 1970
constexpr std::uint32_t kIconSide = 64;

// `b` must lie between 1 and 63: with 0 the right shift would be by 64 bits, which is undefined.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// Writes the lowest byte first on every machine, so the hash doesn't depend on the processor's
// byte order.
void put_u64(std::vector<std::uint8_t>& out, std::uint64_t value) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

std::uint64_t siphash(int c, int d, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> bytes) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL;
  std::uint64_t v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL;
  std::uint64_t v3 = k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  };
  auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    for (int i = 0; i < c; ++i) round();
    v0 ^= m;
  };
  // Full 8-byte words are compressed first. With 20 bytes `whole` is 16, and the remaining 4 go
  // into the last word.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    std::uint64_t m = 0;
    for (int i = 0; i < 8; ++i) m |= std::uint64_t(bytes[at + i]) << (8 * i);
    compress(m);
  }
  // The top byte holds the length modulo 256 and at most 7 leftover bytes fill the places below,
  // so they can't overlap. For 20 bytes it is 0x14. This word is compressed even when nothing is
  // left over.
  std::uint64_t last = std::uint64_t(bytes.size() & 0xff) << 56;
  for (std::size_t i = whole; i < bytes.size(); ++i)
    last |= std::uint64_t(bytes[i]) << (8 * (i - whole));
  compress(last);
  v2 ^= 0xff;
  for (int i = 0; i < d; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::uint64_t icon_cache_key(const fs::path& launch_path) {
  const std::string& text = launch_path.native();
  std::vector<std::uint8_t> stream;
  std::uint64_t check = 0;
  // Separators aren't hashed, so the check value has to tell "/ab" from "/a/b", which both put
  // "ab" in the stream. One segment of 2 gives 0x8000000000000000; two segments of 1 give
  // 0x5000000000000000.
  auto segment = [&](std::size_t from, std::size_t to) {
    stream.insert(stream.end(), text.begin() + from, text.begin() + to);
    check = check + (to - from);
    check = (check >> 2) | (check << 62);
  };
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '/') continue;
    if (i > start) segment(start, i);
    start = i + 1;
    // A "." segment right after a separator names the same folder.
    const std::string_view tail = std::string_view(text).substr(start);
    // Skipping the dot leaves `start` on the next separator, or at the end of the text, where `i >
    // start` or the check after the loop finds no segment to add.
    if (tail == "." || (tail.size() >= 2 && tail[0] == '.' && tail[1] == '/')) start += 1;
  }
  if (start < text.size()) segment(start, text.size());
  put_u64(stream, check);

  std::error_code error;
  const auto written = fs::last_write_time(launch_path, error);
  if (!error) {
    const auto since_1970 = std::chrono::file_clock::to_sys(written).time_since_epoch();
    // Nanoseconds become 100-nanosecond ticks before the offset is added: one second after the
    // start of 1970 is 10000000 + 116444736000000000 = 116444736010000000.
    const auto ticks =
        std::chrono::duration_cast<std::chrono::nanoseconds>(since_1970).count() / 100 +
        kFiletimeEpochOffset * 10000000;
    put_u64(stream, static_cast<std::uint64_t>(ticks));
  }
  // The round counts and the order of the stream decide the names of files already on disk;
  // changing either makes existing pictures unreachable.
  return siphash(1, 3, 0, 0, stream);
}

std::string icon_cache_name(std::uint64_t key) {
  char name[32];
  // Zero padding keeps the length fixed: 0xab becomes "00000000000000ab.png", 20 characters plus
  // the terminator.
  std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(key));
  return name;
}

Result<std::vector<std::uint8_t>> cached_app_icon(const fs::path& launch_path,
                                                  const fs::path& icons_folder,
                                                  const IconDrawer& draw) {
  const fs::path cache_file = icons_folder / icon_cache_name(icon_cache_key(launch_path));
  if (auto cached = read_file(cache_file)) {
    // Decoding serves purely as a test; the file's own bytes are returned. Whether moving a bad
    // file aside worked doesn't matter, as drawing follows either way.
    if (decode_kept_bytes(*cached)) return std::move(*cached);
    (void)move_aside_bad_file(cache_file);
  }

  // The drawer must deliver exactly 64 × 64 pixels of 4 bytes, 16384 bytes in all. Any other size
  // counts as no icon and nothing is cached.
  const auto image = draw(launch_path);
  if (!image || image->width != kIconSide || image->height != kIconSide ||
      image->pixels.size() != std::size_t(kIconSide) * kIconSide * 4)
    return fail(kNoIconFound);
  auto png = capture::encode_png(*image, capture::PngCompression::Fastest);
  if (!png) return fail(tr::format("icon couldn't be read: {}", png.error()));

  std::error_code error;
  fs::create_directories(icons_folder, error);
  if (error) return fail(tr::format("icon couldn't be cached: {}", os_error_text(error.value())));
  // A failed save fails the whole call, although the encoded picture is already at hand.
  if (auto written = write_file_atomically(cache_file, *png); !written)
    return fail(tr::format("icon couldn't be cached: {}",
                           os_error_text(written.error().code.value())));
  return std::move(*png);
}

}  // namespace tr::delivery
