// The open editor's session, kept in the process state.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <memory>

#include "base/guarded.h"
#include "base/rgba_image.h"

namespace tr::editor {

struct EditorSession {
  std::shared_ptr<const RgbaImage> image;
  std::uint64_t generation = 0;
  double scale = 1.0;
  bool unsaved = false;
};

// The editor's part of the process state. Any thread.
struct EditorState {
  Guarded<std::optional<EditorSession>> editor_state;
  std::atomic<bool> discard_dialog_open{false};
};

}  // namespace tr::editor
