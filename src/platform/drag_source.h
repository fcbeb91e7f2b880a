// Dragging one file out of the program into any application or folder, as `text/uri-list`.
// Main thread only. Fails with a sentence when the drag cannot start; once started, the end of
// the drag is reported exactly once through `on_end` on the main thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "base/result.h"

namespace tr::platform {

// dropped: true when a target accepted the file, false when cancelled or dropped nowhere.
using DragEnded = std::function<void(bool dropped)>;

// Starts a copy drag of the file from the current pointer position with the primary button
// held, showing `icon_png` (PNG bytes; empty or undecodable leaves the drag without an image).
Status start_file_drag(const std::filesystem::path& file, std::span<const std::uint8_t> icon_png,
                       DragEnded on_end);

}  // namespace tr::platform
