/*
 * Binds the shared clipboard writers to the system clipboard of the app. Each write passes the
 * process-wide lock, the app's address as the owner and an opener; the writer calls the opener
 * only when the slot is empty or has another owner.
 */
#include "capture/clipboard.h"

#include "capture/clipboard_writer.h"
#include "platform/clipboard.h"

namespace tr::capture {

namespace {

// The system clipboard of the application's display.
class SystemClipboard : public ClipboardHandle {
 public:
  explicit SystemClipboard(shell::App& app) : m_app(app) {}
  platform::ClipboardStatus set_image(std::shared_ptr<const RgbaImage> image,
                                      platform::PngRequest png) override {
    return platform::set_clipboard_image(m_app, std::move(image), std::move(png));
  }
  platform::ClipboardStatus set_text(const std::string& text) override {
    return platform::set_clipboard_text(m_app, text);
  }
  // Work still queued once the app stops is skipped: no program can ask for the PNG any more.
  bool in_background(std::function<void()> work) override {
    // The task holds its own stop token and nothing of this handle, which a failed write may drop
    // before the task runs.
    return m_app.blocking().submit([work = std::move(work), stop = m_app.stop_token()] {
      if (!stop.stop_requested()) work();
    });
  }

 private:
  shell::App& m_app;
};

ClipboardOpener opener(shell::App& app) {
  // The app is held by reference, so it must outlive the handle that stays in the slot between
  // writes.
  return [&app] { return std::make_shared<SystemClipboard>(app); };
}

}  // namespace

Status copy_image_to_clipboard(shell::App& app, std::shared_ptr<const RgbaImage> image) {
  return write_image(clipboard_lock(), &app, opener(app), std::move(image));
}

Status copy_image_to_clipboard(shell::App& app, RgbaImage image) {
  // Moves the pixels into shared ownership without copying them.
  return copy_image_to_clipboard(app, std::make_shared<const RgbaImage>(std::move(image)));
}

Result<bool> copy_changed_image_to_clipboard(shell::App& app, std::shared_ptr<const RgbaImage> image) {
  return write_changed_image(clipboard_lock(), &app, opener(app), std::move(image));
}

Status copy_text_to_clipboard(shell::App& app, const std::string& text) {
  return write_text(clipboard_lock(), &app, opener(app), text);
}

}  // namespace tr::capture
