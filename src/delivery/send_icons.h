// The pictures of Send-to applications for their tiles: drawn once per version of the launch
// path's file and kept as PNG files in the icons folder of the data folder. Any thread, but the
// drawer given runs where the caller says; failures are the IconError sentences.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::delivery {

inline constexpr const char* kNoIconFound = "no icon found";
inline constexpr const char* kNoIcon = "no icon";

// SipHash with `c` compression and `d` finalisation rounds over the bytes.
std::uint64_t siphash(int c, int d, std::uint64_t k0, std::uint64_t k1,
                      std::span<const std::uint8_t> bytes);

// The cache key of a launch path: SipHash-1-3 with zero keys over the path's segments, their
// check value and, when the file's metadata reads, its last-write time in 100-nanosecond units
// since 1601. Two ways of writing one path ("/a//b", "/a/./b") give one key.
std::uint64_t icon_cache_key(const std::filesystem::path& launch_path);

// "<16 lower-case hex digits>.png".
std::string icon_cache_name(std::uint64_t key);

// Draws a 64 × 64 picture for a launch path, or nothing when there is no picture.
using IconDrawer = std::function<std::optional<RgbaImage>(const std::filesystem::path&)>;

// The icon's PNG: the cached file when it reads as a picture (a file that does not is moved
// aside as ".bad"), else drawn, encoded and written to the cache first. Fails with "no icon
// found", "icon couldn't be read: {}" or "icon couldn't be cached: {}".
Result<std::vector<std::uint8_t>> cached_app_icon(const std::filesystem::path& launch_path,
                                                  const std::filesystem::path& icons_folder,
                                                  const IconDrawer& draw);

}  // namespace tr::delivery
