// Adding a capture to Recent captures: the PNG written for drag-out is decoded once for its
// size and a lossless WebP thumbnail (outside the history lock), then copied byte for byte into
// the folder, listed at the front of the index and the limits applied (under the lock). Each
// add runs on a blocking-pool thread and reports only to the log; after one that worked the sync
// pass runs and the tray's submenu is rebuilt.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include <tl/expected.hpp>

#include "base/rgba_image.h"
#include "library/history.h"
#include "shell/app.h"

namespace tr::library {

// The widest thumbnail.
inline constexpr std::uint32_t kThumbMaxWidth = 400;

struct ThumbSize {
  std::uint32_t width = 1, height = 1;
  bool operator==(const ThumbSize&) const = default;
};

// The thumbnail of a width × height picture: at most 400 wide and never wider than the picture,
// the height in proportion (at least 1). A picture so tall that the thumbnail would pass the
// tallest side WebP takes is reduced further, keeping its proportion, to fit that side.
ThumbSize thumbnail_size(std::uint32_t width, std::uint32_t height);

// The picture reduced to its thumbnail size by area averaging, as lossless WebP bytes; fails
// with the encoder's text.
tl::expected<std::vector<std::uint8_t>, std::string> make_thumbnail(const RgbaImage& image);

// One add: the folder, the PNG file handed in and the scale factor of its display.
struct HistoryJob {
  shell::App* app = nullptr;  // for the steps after a successful add; none: no such steps
  std::filesystem::path folder;
  std::filesystem::path file;
  float scale = 1.0f;
};

// The add itself (without the steps after it): reads and decodes the file, makes the thumbnail,
// then under the history lock writes images/<id>.png and thumbs/<id>.webp, puts the record at
// the front of the index, applies the limits, saves the index and only then deletes the files
// of the dropped records. `now_ms` is the record's createdAt. Answers the new record; on a
// failure files already written stay and no dropped capture's files are deleted.
tl::expected<Capture, HistoryError> add_capture_file(const std::filesystem::path& folder,
                                                      const std::filesystem::path& file,
                                                      float scale, std::int64_t now_ms);

// The thread body: add_capture_file with the current time; a failure is logged (warning,
// "tessarune_lib", the sentence alone); after a success the sync pass, then the submenu.
void add_to_history(const HistoryJob& job);

// Runs add_to_history for the app on a blocking-pool thread, so that adds run beside each other
// and the app waits for them before it ends.
void start_history_add(shell::App& app, HistoryJob job);

// Waits until every add started so far has ended, at most `limit`; whether they all have.
bool wait_for_history_adds(std::chrono::milliseconds limit);

}  // namespace tr::library
