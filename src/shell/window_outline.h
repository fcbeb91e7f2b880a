// The pixels of a window within its outline, as bands of rows, for cutting the window to its
// rounded shape. Pure; any thread.
#pragma once

#include <vector>

#include "shell/window.h"

namespace tr::shell {

// Rows y .. y + height - 1, each holding the pixels x .. x + width - 1.
struct OutlineBand {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const OutlineBand&) const = default;
};

// The pixels of a width × height window whose centres lie within the outline, top to bottom,
// each band as tall as the rows of one extent run; none when the outline holds no pixel.
std::vector<OutlineBand> outline_bands(int width, int height, const WindowOutline& outline);

}  // namespace tr::shell
