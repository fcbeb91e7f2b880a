// Looking a capture up in Recent captures by id: the folder, the index's records and the path of
// a capture's image. STAND-IN until the Recent captures store lands: the index is only read for
// the fields a lookup needs (no setting aside of a bad index, no ordering); the store replaces
// this file. Any thread; nothing here fails (an unreadable index is an empty list).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tr::library {

// A Recent captures record, with the fields read so far.
struct Capture {
  std::string id;
  float scale = 1.0f;  // scale factor of the display the capture was taken on
};

// A failure of the Recent captures store.
struct HistoryError {
  enum class Kind { Io, Image, NotKept, Gone };
  Kind kind = Kind::Io;
  std::string detail;  // the file-system or image error's own text (Io, Image)
};

// 16 to 43 characters, each one of A–Z, a–z, 0–9, "-" and "_": the only ids a path is made of.
bool valid_capture_id(std::string_view id);

// The Recent captures folder ("history" in the application data folder), or none when the data
// folder is unknown.
std::optional<std::filesystem::path> history_dir();

// The records of <folder>/index.json with a valid id; empty when the index can't be read.
std::vector<Capture> load_history_index(const std::filesystem::path& folder);

// <folder>/images/<id>.png; none for an id that is not valid, so no id leads out of the folder.
std::optional<std::filesystem::path> history_image_path(const std::filesystem::path& folder,
                                                        std::string_view id);

}  // namespace tr::library
