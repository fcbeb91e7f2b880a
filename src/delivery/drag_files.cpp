#include "delivery/drag_files.h"

#include <charconv>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>

#include "base/atomic_file.h"
#include "base/file_helpers.h"
#include "base/leftover_temporaries.h"
#include "base/log.h"
#include "base/process_folder.h"
#include "base/text.h"
#include "capture/imaging/png_encode.h"
#include "delivery/drag_thumbnail.h"

namespace tr::delivery {

namespace fs = std::filesystem;

namespace {

struct DragCache {
  std::mutex mutex;  // held for a whole write, so writes never overlap
  std::optional<fs::path> folder;
  std::optional<DragRecord> record;
  bool ended = false;  // the exit steps have run: no folder is made again
};

DragCache& cache() {
  static DragCache* instance = new DragCache();  // outlives every task at exit
  return *instance;
}

constexpr std::string_view kFolderPrefix = "tessarune-drag";

// The generations whose files must outlive the next capture: those a drag is running with
// (counted) and those handed to another application (until the program ends).
struct Holds {
  std::map<std::uint64_t, int> pinned;
  std::set<std::uint64_t> handed_out;
  bool holds(std::uint64_t generation) const {
    return pinned.count(generation) > 0 || handed_out.count(generation) > 0;
  }
};

std::mutex& holds_mutex() {
  static std::mutex* instance = new std::mutex();
  return *instance;
}
Holds& holds() {
  static auto* instance = new Holds();
  return *instance;
}

// The file's metadata can be read.
bool file_there(const fs::path& path) {
  std::error_code error;
  const bool there = fs::exists(path, error);
  return there && !error;
}

std::optional<std::uint64_t> generation_of(const std::string& name) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), value);
  if (error != std::errc() || end != name.data() + name.size() || name.empty()) return std::nullopt;
  return value;
}

// Removes the subfolders of generations before `generation` that are neither held by a drag
// nor handed out. Failures to list or remove are ignored; files that are not folders stay.
void remove_older(const fs::path& folder, std::uint64_t generation) {
  Holds held;
  {
    std::lock_guard lock(holds_mutex());
    held = holds();
  }
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  for (const auto& entry : it) {
    std::error_code kind_error;
    if (!entry.is_directory(kind_error) || kind_error) continue;
    const auto name = generation_of(entry.path().filename().string());
    // A folder not named by a generation is not ours to keep: it goes like an old one.
    if (name && (*name >= generation || held.holds(*name))) continue;
    std::error_code remove_error;
    fs::remove_all(entry.path(), remove_error);
  }
}

std::string file_name_now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "Tessarune %Y-%m-%d at %H.%M.%S.png", &local);
  return text;
}

DragError io(std::string detail) { return DragError{DragError::Kind::Io, std::move(detail)}; }

// Writes the picture as PNG, streamed from the encoder into the file, which takes its name once
// it is whole.
tl::expected<void, DragError> write_png_file(const fs::path& path, const RgbaImage& image) {
  auto file = AtomicFile::replacing(path);
  if (!file) return tl::unexpected(io(file.error().code.message()));
  std::optional<std::string> write_error;
  auto encoded = capture::write_png(
      image.pixels, image.width, image.height, capture::PngCompression::Fastest,
      [&](std::span<const std::uint8_t> bytes) {
        auto written = file->write(bytes);
        if (written) return true;
        write_error = written.error().code.message();
        return false;
      });
  if (write_error) return tl::unexpected(io(*write_error));
  if (!encoded) return tl::unexpected(DragError{DragError::Kind::Image, encoded.error()});
  if (auto committed = file->commit(); !committed)
    return tl::unexpected(io(committed.error().code.message()));
  return {};
}

}  // namespace

std::string drag_error_message(const DragError& error) {
  return format("Couldn't prepare the image for dragging ({}). It's still on the clipboard; "
                "paste it instead.",
                error.detail);
}

tl::expected<DragRecord, DragError> write_drag_file(std::uint64_t generation,
                                                    const RgbaImage& image) {
  DragCache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.ended) return tl::unexpected(io("the program is ending"));
  if (c.record && c.record->file.toast_generation == generation && file_there(c.record->file.path))
    return *c.record;

  if (!c.folder) {
    auto made = make_process_folder(system_temp_folder(), kFolderPrefix);
    if (!made) return tl::unexpected(io(made.error()));
    c.folder = *made;
  }
  std::error_code error;
  fs::create_directory(*c.folder, error);
  if (error) return tl::unexpected(io(error.message()));
  fs::permissions(*c.folder, fs::perms::owner_all, fs::perm_options::replace, error);

  remove_older(*c.folder, generation);

  const fs::path sub = *c.folder / std::to_string(generation);
  fs::create_directories(sub, error);
  if (error) return tl::unexpected(io(error.message()));
  const fs::path path = sub / file_name_now();

  auto written = write_png_file(path, image);
  if (!written) return tl::unexpected(written.error());
  auto png = drag_thumbnail_png(image);
  if (!png) return tl::unexpected(DragError{DragError::Kind::Image, png.error()});

  DragRecord record{DragFile{path, generation}, std::move(*png)};
  // A late write for an older generation does not displace the record of a newer one.
  if (!c.record || c.record->file.toast_generation <= generation || !file_there(c.record->file.path))
    c.record = record;
  return record;
}

std::optional<std::vector<std::uint8_t>> recorded_drag_png(std::uint64_t generation) {
  DragCache& c = cache();
  std::lock_guard lock(c.mutex);
  if (c.record && c.record->file.toast_generation == generation) return c.record->png;
  return std::nullopt;
}

void pin_drag_generation(std::uint64_t generation) {
  std::lock_guard lock(holds_mutex());
  ++holds().pinned[generation];
}

void unpin_drag_generation(std::uint64_t generation) {
  std::lock_guard lock(holds_mutex());
  auto& pinned = holds().pinned;
  auto it = pinned.find(generation);
  if (it != pinned.end() && --it->second <= 0) pinned.erase(it);
}

void hand_out_drag_generation(std::uint64_t generation) {
  std::lock_guard lock(holds_mutex());
  holds().handed_out.insert(generation);
}

std::optional<fs::path> drag_folder_if_made() {
  DragCache& c = cache();
  std::lock_guard lock(c.mutex);
  return c.folder;
}

namespace {

// Empties the record and deletes the folder; c.mutex held.
void remove_locked(DragCache& c) {
  c.record.reset();
  if (!c.folder) return;
  std::error_code error;
  fs::remove_all(*c.folder, error);
  if (error) log::warn("tessarune_lib", "could not remove {}: {}", c.folder->string(), error.message());
  c.folder.reset();
  std::lock_guard held(holds_mutex());
  holds().handed_out.clear();  // their files went with the folder
}

}  // namespace

void remove_drag_files() {
  DragCache& c = cache();
  std::lock_guard lock(c.mutex);
  remove_locked(c);
}

void end_drag_files() {
  DragCache& c = cache();
  std::lock_guard lock(c.mutex);
  c.ended = true;
  remove_locked(c);
}

std::size_t remove_leftover_drag_folders() {
  return remove_leftover_folders(system_temp_folder(), kFolderPrefix);
}

}  // namespace tr::delivery
