#include "capture/clipboard_writer.h"

#include <thread>

#include "capture/imaging/png_encode.h"

namespace tr::capture {

namespace {

// Runs the attempt until it succeeds, fails for another reason, or has found the clipboard
// held six times.
platform::ClipboardStatus with_retries(const std::function<platform::ClipboardStatus()>& attempt) {
  for (int tries = 1;; ++tries) {
    auto done = attempt();
    if (done || !done.error().busy || tries == kClipboardTries) return done;
    std::this_thread::sleep_for(kClipboardRetryPause);
  }
}

ClipboardHandle* ready_handle(ClipboardSlot& slot, const void* owner, const ClipboardOpener& open) {
  if (!slot.handle || slot.owner != owner) {
    slot.handle = open();
    slot.owner = owner;
  }
  return slot.handle.get();
}

}  // namespace

Guarded<ClipboardSlot>& clipboard_lock() {
  static Guarded<ClipboardSlot> lock;
  return lock;
}

Status write_image(Guarded<ClipboardSlot>& lock, const void* owner, const ClipboardOpener& open,
                   std::shared_ptr<const RgbaImage> image) {
  auto held = lock.lock();
  if (!held) return fail(held.error());
  ClipboardSlot& slot = **held;
  auto failed = [&slot](std::string detail) {
    slot.handle.reset();
    slot.owner = nullptr;
    return fail(std::move(detail));
  };
  ClipboardHandle* handle = ready_handle(slot, owner, open);
  if (!handle) return failed(std::string(kClipboardCallFailed) + "the clipboard could not be opened");
  if (!image) return failed(kClipboardNotConverted);

  auto encoded = encode_png(*image, PngCompression::Fastest);
  if (!encoded) return failed(kClipboardNotConverted);
  auto png = std::make_shared<const std::vector<std::uint8_t>>(std::move(*encoded));
  // The picture stays shared with the caller; the derived formats are made from it on request.
  auto done = with_retries([&] { return handle->set_image(image, png); });
  if (done) return {};
  if (done.error().busy) return failed(kClipboardHeld);
  return failed(std::string(kClipboardCallFailed) + "SetClipboardData failed with error: " +
                done.error().detail);
}

Status write_text(Guarded<ClipboardSlot>& lock, const void* owner, const ClipboardOpener& open,
                  const std::string& text) {
  auto held = lock.lock();
  if (!held) return fail(held.error());
  ClipboardSlot& slot = **held;
  auto failed = [&slot](std::string detail) {
    slot.handle.reset();
    slot.owner = nullptr;
    return fail(std::move(detail));
  };
  ClipboardHandle* handle = ready_handle(slot, owner, open);
  if (!handle) return failed(std::string(kClipboardCallFailed) + "the clipboard could not be opened");
  auto done = with_retries([&] { return handle->set_text(text); });
  if (done) return {};
  if (done.error().busy) return failed(kClipboardHeld);
  return failed(std::string(kClipboardCallFailed) + "Could not place the specified text to the clipboard");
}

}  // namespace tr::capture
