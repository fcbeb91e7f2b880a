// The program's only clipboard writers. Any thread (the work itself runs on the main thread);
// every write goes through clipboard_lock (clipboard_writer.h). A failure is the detail text
// that the Clipboard error (capture_error.h) carries in its sentence.
#pragma once

#include <memory>
#include <string>

#include "base/result.h"
#include "base/rgba_image.h"
#include "shell/app.h"

namespace tr::capture {

// Puts the picture on the clipboard: "image/png" and the image formats derived from it. Returns
// once the clipboard is claimed; the PNG is made on the blocking pool right after, or for the
// first program that asks sooner (write_image in clipboard_writer.h).
Status copy_image_to_clipboard(shell::App& app, std::shared_ptr<const RgbaImage> image);
Status copy_image_to_clipboard(shell::App& app, RgbaImage image);

// copy_image_to_clipboard, unless the clipboard still holds exactly this picture from this
// program's last picture copy: then it is left as it is. Answers whether it was written.
Result<bool> copy_changed_image_to_clipboard(shell::App& app, std::shared_ptr<const RgbaImage> image);

// Puts the text on the clipboard as UTF-8 text.
Status copy_text_to_clipboard(shell::App& app, const std::string& text);

}  // namespace tr::capture
