// What after-capture delivery keeps in the process state: the capture the toast stands for,
// its drag-out file and a file on disk that holds it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace tr::delivery {

struct LastCapture {
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
  std::uint64_t toast_generation = 0;
};

struct DragFile {
  std::filesystem::path path;
  std::uint64_t toast_generation = 0;
};

struct KeptFile {
  std::optional<std::filesystem::path> path;
};

}  // namespace tr::delivery
