/*
 * Loads a PNG file fully into memory and decodes it under a memory limit. Read and decode failures
 * both end in the same fixed sentence for the caller, while the path and the underlying cause go
 * to the log.
 */
#include "delivery/kept_image.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/imaging/png_decode.h"

namespace tr::delivery {

namespace {

// The file's bytes, or the system's text for why they can't be read.
Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& path) {
  // The deleter closes the file on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) return fail(errno_text(errno));
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.insert(bytes.end(), buffer, buffer + got);
    // A short read means end of file or an error, which ferror tells apart below. A file of
    // exactly 65536 bytes takes a second read that yields 0.
    if (got < sizeof buffer) break;
  }
  // errno may still be 0 after a failed read, so EIO stands in to give the message a cause.
  if (std::ferror(file.get())) return fail(errno_text(errno ? errno : EIO));
  return bytes;
}

}  // namespace

Result<RgbaImage> decode_kept_bytes(std::span<const std::uint8_t> bytes) {
  return capture::decode_png(bytes, kKeptDecodeLimit);
}

Result<RgbaImage> load_kept_image(const std::filesystem::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) {
    log::warn("tessarune_lib::kept", "kept screenshot {}: {}", path.string(), bytes.error());
    return fail(kNotKeptAnymore);
  }
  auto image = decode_kept_bytes(*bytes);
  if (!image) {
    log::warn("tessarune_lib::kept", "kept screenshot {}: {}", path.string(), image.error());
    return fail(kNotKeptAnymore);
  }
  return image;
}

Result<RgbaImage> kept_file_task(const std::filesystem::path& path) {
  return load_kept_image(path);
}

std::string keep_error_message(const library::HistoryError& error) {
  return library::history_error_text(error);
}

}  // namespace tr::delivery
