// The drag-out files of the toast: one private folder for the process ("tessarune-drag-<pid>-…",
// mode 0700, base/process_folder.h) holding a subfolder per toast generation, and the
// process-wide record of the last file written. A file given to another application (dropped,
// or opened with one) stays until the program ends; the others go with the next capture's.
// Any thread; writes are serialised. Failures are `DragError` values.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "base/rgba_image.h"
#include "delivery/delivery_state.h"

namespace tr::delivery {

// Writing a drag file or encoding a PNG failed: on the file system, or in the encoder.
struct DragError {
  enum class Kind { Io, Image };
  Kind kind = Kind::Io;
  std::string detail;  // the underlying error's own text
};

// "Couldn't prepare the image for dragging (…). It's still on the clipboard; paste it instead."
std::string drag_error_message(const DragError& error);

// A drag file with its drag image (PNG of the thumbnail).
struct DragRecord {
  DragFile file;
  std::vector<std::uint8_t> png;
};

// Answers the recorded file of this generation while it still exists; otherwise writes the
// image as a new PNG file in the generation's subfolder, named by the local time now, and
// records it. Older generations' subfolders are removed first, except those a running drag
// holds or that were handed out; newer ones are never removed by a late write.
tl::expected<DragRecord, DragError> write_drag_file(std::uint64_t generation,
                                                    const RgbaImage& image);

// The recorded drag image of this generation, when the record is of it.
std::optional<std::vector<std::uint8_t>> recorded_drag_png(std::uint64_t generation);

// Keeps a generation's file on disk while a drag of it runs (a drop target may read it).
// Main thread or any; pins count, so overlapping drags of one generation are fine.
void pin_drag_generation(std::uint64_t generation);
void unpin_drag_generation(std::uint64_t generation);

// Keeps a generation's file on disk until the program ends: it was given to another
// application, which may read it (or read it again) at any later time.
void hand_out_drag_generation(std::uint64_t generation);

// The folder the files are written in, when this process has made it.
std::optional<std::filesystem::path> drag_folder_if_made();

// Empties the record and deletes the drag-out folder when this process made one.
void remove_drag_files();

// At exit: remove_drag_files, after which every write fails, so that a command still under way
// while the program ends makes no folder that would outlive it.
void end_drag_files();

// At start-up: deletes the drag-out folders of processes of this program that ended without
// their exit steps; a running copy's folder stays. Blocking; answers how many went.
std::size_t remove_leftover_drag_folders();

}  // namespace tr::delivery
