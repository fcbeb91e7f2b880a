/*
 * Brings a capture from the Recent captures folder back as the current one. The opening task asks
 * the main thread whether a window is visible, has the blocking pool read the picture, then copies
 * it to the clipboard, makes it the last capture and shows the toast. The generation it receives
 * is remembered, so that its drag file is not added to Recent captures a second time.
 */
#include "delivery/recent_open.h"

#include <future>
#include <memory>
#include <system_error>

#include "base/log.h"
#include "capture/clipboard.h"
#include "capture/imaging/capture_error.h"
#include "delivery/kept_image.h"
#include "delivery/last_capture.h"
#include "delivery/toast_state.h"
#include "delivery/toast_window.h"
#include "library/history.h"
#include "library/library_state.h"
#include "platform/dialogs.h"
#include "shell/native_texts.h"

namespace tr::delivery {

namespace {

constexpr std::string_view kLogTarget = "tessarune_lib";

// Runs `work` on the main thread and waits for its answer; `fallback` when the loop has ended.
template <class T, class F>
T on_main_thread(shell::App& app, F work, T fallback) {
  // Posting from the main thread and then waiting would block the very loop that has to run the
  // task, so the work runs in place there.
  if (app.is_main_thread()) return work();
  auto answer = std::make_shared<std::promise<T>>();
  auto future = answer->get_future();
  if (!app.post_main([answer, work] { answer->set_value(work()); })) return fallback;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return fallback;  // the loop dropped the task
  }
}

void report_not_opened(shell::App& app, const std::string& sentence) {
  // The log gets the sentence untranslated; the box translates it on the main thread.
  log::warn(kLogTarget, "{}", sentence);
  (void)app.post_main([&app, sentence] {
    platform::MessageBoxOptions box;
    box.kind = platform::MessageKind::Error;
    box.title = shell::translate_native_text(app, "Couldn't open the screenshot");
    box.message = shell::translate_native_text(app, sentence);
    if (auto shown = platform::show_message_box(box); !shown)
      log::warn(kLogTarget, "could not show the message box: {}", shown.error());
  });
  library::recent_captures_changed(app);
}

}  // namespace

std::atomic<std::uint64_t>& reopened_generation() {
  static std::atomic<std::uint64_t> generation{0};
  return generation;
}

Result<RecentPicture> recent_capture_image(const std::filesystem::path& folder,
                                           const std::string& id) {
  // One sentence serves three cases: an id missing from the index, an id without an image path,
  // and an image file that no longer exists.
  const std::string gone = keep_error_message({library::HistoryError::Kind::Gone, {}});
  const auto index = library::load_history_index(folder);
  const library::Capture* record = nullptr;
  for (const auto& capture : index)
    if (capture.id == id) {
      // Points into the local index, which therefore has to stay alive until the scale is read at
      // the end.
      record = &capture;
      break;
    }
  if (!record) return fail(gone);
  const auto path = library::history_image_path(folder, record->id);
  std::error_code error;
  if (!path) return fail(gone);
  // Checked before loading because load_kept_image would answer a missing file with its own
  // sentence instead of the "gone" one.
  const auto metadata = std::filesystem::status(*path, error);
  if (error || !std::filesystem::exists(metadata)) return fail(gone);
  auto image = load_kept_image(*path);
  if (!image) return fail(image.error());
  return RecentPicture{std::move(*image), record->scale};
}

bool any_window_visible(shell::App& app) {
  for (shell::Window* window : app.windows())
    if (window && window->is_visible()) return true;
  return false;
}

void open_recent_in_toast(shell::App& app, const std::string& capture_id) {
  // The fallback is true, so when the main loop can't answer, the task behaves as if a window were
  // visible and opens nothing.
  if (on_main_thread(app, [&app] { return any_window_visible(app); }, true)) return;
  const auto folder = library::history_dir();
  if (!folder) return;

  auto task = std::make_shared<std::promise<Result<RecentPicture>>>();
  auto future = task->get_future();
  // Moving the promise into the job leaves the job as its owner. If the pool discards the job, the
  // promise is destroyed with it and the wait below ends in an exception instead of lasting
  // forever.
  app.blocking().submit([task = std::move(task), folder = *folder, capture_id] {
    task->set_value(recent_capture_image(folder, capture_id));
  });
  Result<RecentPicture> picture = fail("the task that reads the screenshot ended early");
  try {
    picture = future.get();
  } catch (const std::future_error&) {
    // The pool stopped before the task ran; the sentence above stands.
  }
  if (!picture) return report_not_opened(app, picture.error());

  auto image = std::make_shared<const RgbaImage>(std::move(picture->image));
  LastCapture capture{std::nullopt, image, picture->scale};
  // A clipboard failure doesn't stop the reopening: its message travels with the capture, which
  // still becomes the last one.
  if (auto copied = capture::copy_image_to_clipboard(app, image); !copied)
    capture.copy_error =
        capture::capture_error_message(capture::CaptureError::clipboard(copied.error()));
  set_last_capture(app, std::move(capture));
  // Has to follow set_last_capture, which creates the generation. If that moved from 7 to 8, 8 is
  // stored here and belongs_in_recent_captures(8) answers false.
  if (auto state = delivery_state(app))
    reopened_generation().exchange(state->toast_generation.load());
  library::recent_captures_changed(app);

  auto display = toast_display_area(app);
  // With no display area to place the toast in, its state is reset, but the capture stays the last
  // one.
  if (!display) return reset_toast_state(app);
  show_toast(app, "toast.html", toast_area_of(*display));
}

}  // namespace tr::delivery
