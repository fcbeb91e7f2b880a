// The Recent captures store: the folder `history` in the data folder with its index (index.json,
// every record newest first), the copied PNG files (images/<id>.png) and their lossless WebP
// thumbnails (thumbs/<id>.webp); the record, the index's reader and writer, the size limits and
// the paths. Any thread. Writers of the folder hold history_lock(); readers rely on the index
// being replaced whole. Failures are HistoryError values, worded by history_error_text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "shell/app.h"

namespace tr::library {

// The device named in the records of captures added on this computer.
inline constexpr std::string_view kThisDevice = "Tessarune on Linux";

// The limits kept on every add: this many records, and this many bytes summed from the newest.
inline constexpr std::size_t kHistoryMaxCaptures = 200;
inline constexpr std::uint64_t kHistoryMaxBytes = 524288000;

// One recent capture, its members in the index's order.
struct Capture {
  std::string id;       // 16 random bytes, base64url without padding
  std::int64_t created_at = 0;                // Unix milliseconds when the add began
  std::optional<std::int64_t> edited_at;      // never set here; kept when read
  std::string device;
  std::uint32_t width = 0, height = 0;
  float scale = 1.0f;   // scale factor of the display it was taken on
  std::string format = "png";
  std::uint64_t bytes = 0;  // image file plus thumbnail
  std::string key;      // 32 random bytes, base64url without padding
  std::string title;    // empty for captures added here
  bool sync = true;
  // Members this program doesn't know, kept with their values and written after `sync` in
  // ascending byte order of their names.
  std::map<std::string, nlohmann::json> other;

  bool operator==(const Capture&) const = default;
};

// A failure of the store.
struct HistoryError {
  enum class Kind {
    Io,       // a file operation failed; detail is the system's text
    Image,    // the capture file couldn't be opened or decoded; detail is the image error
    NotKept,  // the random source failed
    Gone,     // a capture asked for by id is no longer in the index
  };
  Kind kind = Kind::Io;
  std::string detail;
};

// The user-facing sentence of the failure.
std::string history_error_text(const HistoryError& error);

// Held by every writer of the folder (adding, clearing, sync); a holder that failed by an
// exception releases it as it unwinds.
std::mutex& history_lock();

// 16 to 43 characters, each one of A–Z, a–z, 0–9, "-" and "_": the only ids a path is made
// of.
bool valid_capture_id(std::string_view id);

// The Recent captures folder ("history" in the data folder), or none when the data folder is
// unknown.
std::optional<std::filesystem::path> history_dir();

// The `keepHistory` setting; true when the settings can't be read.
bool keep_history_enabled(shell::App& app);

// <folder>/images/<id>.png and <folder>/thumbs/<id>.webp; none for an id that is not valid, so
// no id leads out of the folder.
std::optional<std::filesystem::path> history_image_path(const std::filesystem::path& folder,
                                                        std::string_view id);
std::optional<std::filesystem::path> history_thumb_path(const std::filesystem::path& folder,
                                                        std::string_view id);

// The records of index text, in file order; fails with the parser's text for anything but an
// array of whole records (a required member missing or of the wrong type, a member repeated,
// characters after the array other than whitespace).
tl::expected<std::vector<Capture>, std::string> parse_history_index(std::string_view text);

// The index text: a compact array, members in the record's order, `editedAt` only when set.
std::string history_index_text(const std::vector<Capture>& list);

// The index of the folder, newest first (by createdAt; equal times keep their file order),
// records with an invalid id left out. A missing or unreadable file is an empty list; one that
// doesn't parse is logged, set aside as index.json.bad and is an empty list too.
std::vector<Capture> load_history_index(const std::filesystem::path& folder);

// Writes the list as the folder's index through a temporary file moved over index.json; a
// failure leaves the old index in place.
tl::expected<void, HistoryError> save_history_index(const std::filesystem::path& folder,
                                                    const std::vector<Capture>& list);

// The ids to drop to keep the limits: every record from position 200 on, and every record once
// the sizes summed from the newest pass 524,288,000 bytes; the newest is always kept.
std::vector<std::string> history_overflow(const std::vector<Capture>& list);

// The list without the records of those ids, the rest in their order.
void remove_from_index(std::vector<Capture>& list, const std::vector<std::string>& ids);

// Deletes the capture's image, then its thumbnail; failures of either are ignored.
void remove_capture_files(const std::filesystem::path& folder, std::string_view id);

// n bytes from the system random source.
tl::expected<std::vector<std::uint8_t>, HistoryError> random_vec(std::size_t n);

// RFC 4648 base64 in the URL-safe alphabet, without padding.
std::string base64url_encode(std::span<const std::uint8_t> bytes);

}  // namespace tr::library
