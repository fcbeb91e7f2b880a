// The open editor's session, kept in the process state.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace tr::editor {

struct EditorSession {
  std::uint32_t width = 0, height = 0;
  std::shared_ptr<const std::vector<std::uint8_t>> rgba;
  std::uint64_t generation = 0;
  double scale = 1.0;
  bool unsaved = false;
};

}  // namespace tr::editor
