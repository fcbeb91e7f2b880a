/*
 * Decides whether the review window may close, asking first when unsaved frames would be lost.
 * Close requests go through confirm_burst_close, which closes at once or shows a dialog whose
 * answer arrives later in on_delete_burst_answer. The `dialog_open` flag spans that gap: it is set
 * before the dialog is shown and cleared by the answer or by a failure to show it.
 */
#include "editor/burst/review_guard.h"

#include <utility>

#include "base/log.h"
#include "editor/burst/burst_controls.h"
#include "shell/native_texts.h"

namespace tr::editor::burst {

namespace {

// Whether closing now would throw frames away that were never saved. A broken lock counts as
// nothing to lose.
bool holds_unsaved_frames(Bursting& bursting) {
  auto stored = bursting.stored.lock();
  if (!stored || !**stored) return false;
  const StoredBurst& burst = ***stored;
  // `saved_to` belongs to the whole burst, so once it is set, frames left out of that save no
  // longer raise the question.
  return !burst.saved_to && !burst.frames.empty();
}

}  // namespace

ShowDialog native_dialogs() {
  return [](const platform::MessageDialogOptions& options,
            std::function<void(platform::DialogAnswer)> on_answer) {
    return platform::show_message_dialog(options, std::move(on_answer));
  };
}

bool on_burst_review_event(shell::App& app, Bursting& bursting, ReviewEvent event,
                           const std::weak_ptr<const FramesFolder>& shown,
                           const ShowDialog& show) {
  switch (event) {
    case ReviewEvent::CloseRequested:
      confirm_burst_close(app, bursting, show);
      return true;
    case ReviewEvent::Destroyed: {
      // The window holds the folder weakly, so this is null once nothing else owns it, and then
      // nothing is dropped. The comparison below is by identity, not by path.
      const auto folder = shown.lock();
      std::optional<StoredBurst> dropped;  // let go of after the lock
      if (auto stored = bursting.stored.lock();
          stored && **stored && folder && (**stored)->folder == folder)
        dropped = std::exchange(**stored, std::nullopt);
      return false;
    }
    case ReviewEvent::Other:
      return false;
  }
  return false;
}

void confirm_burst_close(shell::App& app, Bursting& bursting, const ShowDialog& show) {
  shell::Window* window = app.window(kBurstReviewLabel);
  if (!window) return;
  if (!holds_unsaved_frames(bursting)) {
    close_burst_review(app, bursting);
    return;
  }
  // Testing and setting in one step lets only one caller through to the dialog.
  if (bursting.dialog_open.exchange(true)) return;  // the question is up already

  platform::MessageDialogOptions options;
  options.kind = platform::MessageKind::Warning;
  options.title = shell::translate_native_text(app, "Delete this burst?");
  options.message = shell::translate_native_text(
      app, "Its frames haven't been saved. Save all or Save as GIF keeps them.");
  options.confirm_label = shell::translate_native_text(app, "Delete");
  options.cancel_label = shell::translate_native_text(app, "Cancel");
  options.owner = app.dialog_parent(*window);
  // Captures references, so `app` and `bursting` must outlive the dialog.
  auto shown = show(options, [&app, &bursting](platform::DialogAnswer answer) {
    on_delete_burst_answer(app, bursting, answer);
  });
  if (!shown) {
    // Without this reset, later closes would stop at the flag test and never ask again.
    bursting.dialog_open = false;
    log::error("tessarune_lib::burst", "couldn't ask whether to delete the burst: {}",
               shown.error());
  }
}

void on_delete_burst_answer(shell::App& app, Bursting& bursting, platform::DialogAnswer answer) {
  bursting.dialog_open = false;
  if (answer == platform::DialogAnswer::Confirm) close_burst_review(app, bursting);
}

}  // namespace tr::editor::burst
