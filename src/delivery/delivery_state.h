// What after-capture delivery keeps in the process state: the capture the toast stands for,
// its drag-out file and a file on disk that holds it. Plain values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "capture/rgba_image.h"

namespace tr::delivery {

// The capture the toast stands for.
struct LastCapture {
  std::optional<std::string> copy_error;             // the clipboard's failure sentence, if any
  std::shared_ptr<const capture::RgbaImage> image;   // shared with every reader, never copied
  float scale = 1.0f;                                // display scale factor of the capture
};

// The drag-out file made for one toast generation.
struct DragFile {
  std::filesystem::path path;
  std::uint64_t toast_generation = 0;
};

// A file on disk that holds the last capture, once one has been kept for its generation.
struct KeptFile {
  std::optional<std::filesystem::path> path;
  std::uint64_t generation = 0;
  float scale = 1.0f;
};

}  // namespace tr::delivery
