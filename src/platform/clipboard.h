// The system clipboard. Any thread: the work is carried out on the main thread (inline when
// called there), and the call waits for it. What is put there is served by this process until
// another owner takes it, whatever windows close meanwhile; at exit it is handed to a clipboard
// manager when one runs. Failures say whether another owner was in the way (worth a retry).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <tl/expected.hpp>

#include "base/rgba_image.h"
#include "shell/app.h"

namespace tr::platform {

struct ClipboardFailure {
  bool busy = false;   // another program kept us from taking the clipboard
  std::string detail;  // the platform's text
};
using ClipboardStatus = tl::expected<void, ClipboardFailure>;

// The offered picture's PNG file: the complete bytes, waiting while they are being made (or
// making them when nobody has begun); null when they cannot be made. Called on the main thread
// each time a program asks for "image/png", never while the clipboard is being claimed.
using PngRequest = std::function<std::shared_ptr<const std::vector<std::uint8_t>>()>;

// Offers the picture as PNG ("image/png", from `png` when a program asks) and as the toolkit's
// other image formats (made from the picture when a program asks). Both are kept until another
// owner takes the clipboard, then let go.
ClipboardStatus set_clipboard_image(shell::App& app, std::shared_ptr<const RgbaImage> image,
                                    PngRequest png);

// Offers the text as UTF-8 text.
ClipboardStatus set_clipboard_text(shell::App& app, const std::string& text);

}  // namespace tr::platform
