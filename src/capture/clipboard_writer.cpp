#include "capture/clipboard_writer.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "base/log.h"
#include "capture/imaging/png_encode.h"

namespace tr::capture {

namespace {

constexpr const char* kLogTarget = "tessarune_lib";

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Runs the maker; null when it fails, which is logged (no caller waits for a sentence).
Bytes run_maker(const PngMaker& make, const RgbaImage& image) {
  try {
    auto made = make(image);
    if (made) return std::make_shared<const std::vector<std::uint8_t>>(std::move(*made));
    log::warn(kLogTarget, "the clipboard's PNG could not be made: {}", made.error());
  } catch (const std::exception& e) {
    log::warn(kLogTarget, "the clipboard's PNG could not be made: {}", e.what());
  } catch (...) {
    log::warn(kLogTarget, "the clipboard's PNG could not be made");
  }
  return nullptr;
}

// The PNG of one copied picture, made once. The clipboard's offer alone keeps it; the background
// work only looks it up, so once the offer is let go a PNG not begun is never made, and one
// being made is dropped when it is done. Any thread.
class ClipboardPng {
 public:
  ClipboardPng(std::shared_ptr<const RgbaImage> image, PngMaker make)
      : m_image(std::move(image)), m_make(std::move(make)) {}

  // The complete PNG: made here when nobody has begun it, else waited for.
  Bytes bytes() {
    std::shared_ptr<const RgbaImage> image;
    {
      std::unique_lock lock(m_mutex);
      if (m_stage == Stage::Making) m_made.wait(lock, [this] { return m_stage == Stage::Made; });
      if (m_stage == Stage::Made) return m_bytes;
      m_stage = Stage::Making;
      image = m_image;
    }
    Bytes made = run_maker(m_make, *image);
    finish(made);
    return made;
  }

  // The background's part: makes the PNG unless it has been begun or let go meanwhile.
  static void make_unless_begun(const std::weak_ptr<ClipboardPng>& weak) {
    std::shared_ptr<const RgbaImage> image;
    PngMaker make;
    {
      auto png = weak.lock();
      if (!png) return;
      std::lock_guard lock(png->m_mutex);
      if (png->m_stage != Stage::Waiting) return;
      png->m_stage = Stage::Making;
      image = png->m_image;
      make = png->m_make;
    }
    Bytes made = run_maker(make, *image);
    image.reset();
    if (auto png = weak.lock()) png->finish(std::move(made));
  }

 private:
  enum class Stage { Waiting, Making, Made };

  void finish(Bytes made) {
    {
      std::lock_guard lock(m_mutex);
      m_bytes = std::move(made);
      m_stage = Stage::Made;
      m_image.reset();  // the offer keeps the picture for the other formats
    }
    m_made.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_made;
  Stage m_stage = Stage::Waiting;
  std::shared_ptr<const RgbaImage> m_image;
  PngMaker m_make;
  Bytes m_bytes;
};

// What the encoder refuses, found before the clipboard is claimed.
bool encodable(const RgbaImage* image) {
  return image && image->width != 0 && image->height != 0 &&
         image->pixels.size() == std::uint64_t{image->width} * image->height * 4u;
}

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
    slot.offered.reset();
    slot.offer.reset();
  }
  return slot.handle.get();
}

// Whether the clipboard still offers the owner's last picture, and it has exactly these pixels.
bool offers_same_picture(const ClipboardSlot& slot, const void* owner, const RgbaImage& image) {
  if (!slot.handle || slot.owner != owner || slot.offer.expired()) return false;
  auto offered = slot.offered.lock();
  return offered && offered->width == image.width && offered->height == image.height &&
         offered->pixels == image.pixels;
}

Status write_image_held(ClipboardSlot& slot, const void* owner, const ClipboardOpener& open,
                        std::shared_ptr<const RgbaImage> image, const PngMaker& make) {
  auto failed = [&slot](std::string detail) {
    slot.handle.reset();
    slot.owner = nullptr;
    slot.offered.reset();
    slot.offer.reset();
    return fail(std::move(detail));
  };
  ClipboardHandle* handle = ready_handle(slot, owner, open);
  if (!handle) return failed(std::string(kClipboardCallFailed) + "the clipboard could not be opened");
  if (!encodable(image.get())) return failed(kClipboardNotConverted);

  // The picture stays shared with the caller; the derived formats are made from it on request.
  auto png = std::make_shared<ClipboardPng>(image, make);
  auto done = with_retries([&] { return handle->set_image(image, [png] { return png->bytes(); }); });
  if (done) {
    slot.offered = image;
    slot.offer = png;
    // When the background cannot take it, the first program to ask makes the PNG.
    (void)handle->in_background([weak = std::weak_ptr<ClipboardPng>(png)] {
      ClipboardPng::make_unless_begun(weak);
    });
    return {};
  }
  if (done.error().busy) return failed(kClipboardHeld);
  return failed(std::string(kClipboardCallFailed) + "SetClipboardData failed with error: " +
                done.error().detail);
}

}  // namespace

Guarded<ClipboardSlot>& clipboard_lock() {
  static Guarded<ClipboardSlot> lock;
  return lock;
}

Result<std::vector<std::uint8_t>> clipboard_png(const RgbaImage& image) {
  return encode_png(image, PngCompression::Fastest);
}

Status write_image(Guarded<ClipboardSlot>& lock, const void* owner, const ClipboardOpener& open,
                   std::shared_ptr<const RgbaImage> image, const PngMaker& make) {
  auto held = lock.lock();
  if (!held) return fail(held.error());
  return write_image_held(**held, owner, open, std::move(image), make);
}

Result<bool> write_changed_image(Guarded<ClipboardSlot>& lock, const void* owner,
                                 const ClipboardOpener& open, std::shared_ptr<const RgbaImage> image,
                                 const PngMaker& make) {
  auto held = lock.lock();
  if (!held) return fail(held.error());
  if (image && offers_same_picture(**held, owner, *image)) return false;
  if (auto written = write_image_held(**held, owner, open, std::move(image), make); !written)
    return fail(written.error());
  return true;
}

Status write_text(Guarded<ClipboardSlot>& lock, const void* owner, const ClipboardOpener& open,
                  const std::string& text) {
  auto held = lock.lock();
  if (!held) return fail(held.error());
  ClipboardSlot& slot = **held;
  auto failed = [&slot](std::string detail) {
    slot.handle.reset();
    slot.owner = nullptr;
    slot.offered.reset();
    slot.offer.reset();
    return fail(std::move(detail));
  };
  ClipboardHandle* handle = ready_handle(slot, owner, open);
  if (!handle) return failed(std::string(kClipboardCallFailed) + "the clipboard could not be opened");
  auto done = with_retries([&] { return handle->set_text(text); });
  if (done) {
    slot.offered.reset();
    slot.offer.reset();
    return {};
  }
  if (done.error().busy) return failed(kClipboardHeld);
  return failed(std::string(kClipboardCallFailed) + "Could not place the specified text to the clipboard");
}

}  // namespace tr::capture
