// The rules every clipboard write follows: one process-wide lock around a slot holding the
// clipboard handle (empty at start, filled by the first write, emptied by a failed one), six
// tries 5 ms apart while another program holds the clipboard, and the detail texts of each
// failure. A picture's PNG is never made on the way: the clipboard is claimed first, and the PNG
// is made in the background right after, or by the first program that asks for it sooner. Any
// thread; the writes of the process run strictly one after another.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "base/rgba_image.h"
#include "platform/clipboard.h"

namespace tr::capture {

// The clipboard as the writers see it: the system's, or a stand-in.
class ClipboardHandle {
 public:
  virtual ~ClipboardHandle() = default;
  // Claims the clipboard for the picture; `png` answers its PNG file whenever a program asks.
  virtual platform::ClipboardStatus set_image(std::shared_ptr<const RgbaImage> image,
                                              platform::PngRequest png) = 0;
  virtual platform::ClipboardStatus set_text(const std::string& text) = 0;
  // Runs the work soon on a thread the program owns; false when it cannot (the work is dropped).
  virtual bool in_background(std::function<void()> work) = 0;
};

struct ClipboardSlot {
  std::shared_ptr<ClipboardHandle> handle;
  const void* owner = nullptr;  // what the handle was opened for
  // The picture of the last image write and its offer; the offer lives exactly as long as the
  // clipboard keeps it, so an expired one means another write or program has taken it since.
  std::weak_ptr<const RgbaImage> offered;
  std::weak_ptr<const void> offer;
};

// The process-wide lock of every clipboard write.
Guarded<ClipboardSlot>& clipboard_lock();

// Opens a handle for `owner`; called when the slot is empty or was opened for another owner.
using ClipboardOpener = std::function<std::shared_ptr<ClipboardHandle>()>;

// Makes the PNG file of a picture.
using PngMaker = std::function<Result<std::vector<std::uint8_t>>(const RgbaImage&)>;

// The PNG a copy offers: 8-bit RGBA, straight alpha, the fastest deflate mode.
Result<std::vector<std::uint8_t>> clipboard_png(const RgbaImage& image);

inline constexpr int kClipboardTries = 6;
inline constexpr std::chrono::milliseconds kClipboardRetryPause{5};

inline constexpr const char* kClipboardHeld =
    "The native clipboard is not accessible due to being held by another party.";
inline constexpr const char* kClipboardNotConverted =
    "The image or the text that was about the be transferred to/from the clipboard could not be "
    "converted to the appropriate format.";
inline constexpr const char* kClipboardCallFailed = "Unknown error while interacting with the clipboard: ";

// Puts the picture on the clipboard as PNG and the derived image formats, and returns once the
// clipboard is ours: `make` runs afterwards, once, in the background (the handle's) or for the
// first program that asks before that has begun; a program asking while it runs waits for it.
// When another write or program takes the clipboard, the picture and its PNG are let go, and a
// PNG not yet begun is never made. Fails with the detail text of the Clipboard error.
Status write_image(Guarded<ClipboardSlot>& lock, const void* owner, const ClipboardOpener& open,
                   std::shared_ptr<const RgbaImage> image, const PngMaker& make = clipboard_png);

// write_image, unless the clipboard still offers a picture of this owner's last image write with
// exactly these pixels: then nothing is written. Answers whether it wrote.
Result<bool> write_changed_image(Guarded<ClipboardSlot>& lock, const void* owner,
                                 const ClipboardOpener& open, std::shared_ptr<const RgbaImage> image,
                                 const PngMaker& make = clipboard_png);

// Puts the text on the clipboard (an empty text as an empty string). Fails with the detail text.
Status write_text(Guarded<ClipboardSlot>& lock, const void* owner, const ClipboardOpener& open,
                  const std::string& text);

}  // namespace tr::capture
