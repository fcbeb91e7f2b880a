/*
 * Saves the last capture again for the tray, one request at a time. The picture comes from memory
 * or from the kept file, and goes either where the dialog says or into the save folder. The toast
 * generation read at the start is compared again before the toast is touched: if it has moved on,
 * or a window is visible, the file is still written but the toast is left alone. The task waits
 * for answers from the main thread, so it must not run there.
 */
#include "delivery/save_last_task.h"

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/log.h"
#include "capture/imaging/capture_error.h"
#include "delivery/background_save.h"
#include "delivery/delivery_state.h"
#include "delivery/kept_image.h"
#include "delivery/last_capture.h"
#include "delivery/recent_open.h"
#include "delivery/save_last_commands.h"
#include "delivery/save_last_to.h"
#include "delivery/toast_state.h"
#include "delivery/toast_window.h"
#include "platform/dialogs.h"
#include "settings/save_folder.h"
#include "settings/settings_access.h"
#include "shell/native_texts.h"

namespace tr::delivery {

namespace {

constexpr std::string_view kLogTarget = "tessarune_lib";
constexpr const char* kReportTitle = "Couldn't save the last screenshot";
constexpr const char* kTaskDropped = "the save task was stopped before it ran";

// Windows are asked on the main thread, where they live; a loop that has ended counts as
// visible, so nothing is started while the program ends.
bool any_window_visible(shell::App& app) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto future = answer->get_future();
  if (!app.post_main([&app, answer] { answer->set_value(delivery::any_window_visible(app)); }))
    return true;
  try {
    return future.get();
  } catch (const std::future_error&) {
    return true;
  }
}

// Logs the failure and tells the user in a message box of its own, not waited for.
void report(shell::App& app, const std::string& text) {
  // The log gets the sentence untranslated; title and message are translated for the box only.
  // When the main loop has ended, the log line is all that remains.
  log::error(kLogTarget, "{}", text);
  platform::MessageBoxOptions box;
  box.kind = platform::MessageKind::Error;
  box.title = shell::translate_native_text(app, kReportTitle);
  box.message = shell::translate_native_text(app, text);
  (void)app.post_main([box = std::move(box)] {
    if (auto shown = platform::show_message_box(box); !shown)
      log::warn(kLogTarget, "no message box: {}", shown.error());
  });
}

struct KeptPicture {
  std::shared_ptr<const RgbaImage> image;
  float scale = 1.0f;
};

// The picture of the kept file. While the toast still holds the same capture it is taken from
// memory; otherwise the file is read back on the blocking pool.
Result<KeptPicture> kept_picture(shell::App& app, DeliveryState& state) {
  std::optional<delivery::KeptFile> kept;
  if (auto lock = state.kept_file.lock()) kept = **lock;
  // An entry without a path counts as not kept, even if the toast still holds the pixels.
  if (!kept || !kept->path) return fail(delivery::kNotKeptAnymore);
  // Equal generations prove that memory and file are the same capture. With the file kept at 7 and
  // the toast at 8, the toast shows something newer and the file must be read.
  if (auto taken = delivery::take_last_capture(state);
      taken && taken->toast_generation == kept->generation)
    return KeptPicture{taken->image, kept->scale};

  // The task becomes the promise's sole owner. If the pool drops it unrun, the promise dies with
  // it and get() throws instead of waiting forever; a copy left in this function would prevent
  // that.
  auto promise = std::make_shared<std::promise<Result<RgbaImage>>>();
  auto answer = promise->get_future();
  app.blocking().submit(
      [promise = std::move(promise), path = *kept->path] {
        promise->set_value(delivery::kept_file_task(path));
      });
  // This failure stands unless the task delivers a result, so a dropped task is reported like a
  // failed read.
  Result<RgbaImage> read = fail(kTaskDropped);
  try {
    read = answer.get();
  } catch (const std::future_error&) {
  }
  if (!read) return fail(read.error());
  return KeptPicture{std::make_shared<const RgbaImage>(std::move(*read)), kept->scale};
}

void show_toast_for_capture(shell::App& app, DeliveryState& state) {
  auto display = delivery::toast_display_area(app);
  // Without a display there is nowhere to put the toast, so its state is reset and no window is
  // opened.
  if (!display) {
    delivery::reset_toast_state(state);
    return;
  }
  delivery::show_toast(app, "toast.html", delivery::toast_area_of(*display));
}

bool toast_still_free(shell::App& app, DeliveryState& state, std::uint64_t generation) {
  // The generation is compared first because it costs one atomic load, while the window question
  // needs a round trip to the main thread. The answer ages quickly, so ask again after each long
  // wait.
  return state.toast_generation.load() == generation && !any_window_visible(app);
}

void save_last_to_now(shell::App& app, DeliveryState& state, std::uint64_t generation,
                      const KeptPicture& picture) {
  auto saved = save_as_dialog(app, picture.image, picture.scale, native_save_file_asker(app));
  if (!saved) return report(app, saved.error());
  if (!*saved) return;  // cancelled, or another Save-as is open
  // The dialog may have been open for minutes. The file is already written at this point, so
  // leaving here only keeps the toast as it is.
  if (!toast_still_free(app, state, generation)) return;
  // Picture, path and report are all set before the toast is asked for.
  delivery::set_last_capture(app, delivery::LastCapture{std::nullopt, picture.image, picture.scale});
  if (auto lock = state.last_saved.lock()) **lock = (*saved)->path;
  if (auto lock = state.fit_report.lock()) **lock = (*saved)->report;
  show_toast_for_capture(app, state);
}

void save_last_now(shell::App& app, DeliveryState& state, bool choose) {
  if (any_window_visible(app)) return;
  // Read before the picture is fetched, so that a capture made during a slow file read is noticed
  // by the later comparison.
  const std::uint64_t generation = state.toast_generation.load();
  auto picture = kept_picture(app, state);
  if (!picture) return report(app, picture.error());
  if (choose) return save_last_to_now(app, state, generation, *picture);

  auto folder = settings::save_folder(app);
  if (!folder) return report(app, folder.error());
  const auto format = settings::current_save_format(app);
  const auto compression = settings::current_compression(app);
  const auto limit = settings::current_max_file_bytes(app, std::nullopt);
  // On this path the save goes to the background and the toast is shown without waiting for it.
  if (toast_still_free(app, state, generation)) {
    spawn_background_save(app, picture->image, *folder, format, compression, picture->scale, limit);
    show_toast_for_capture(app, state);
    return;
  }
  // With no toast to stand for the result, the task waits for the write itself so that a failure
  // can still reach the user.
  auto saved = run_save_blocking(app, [image = picture->image, folder = *folder, format,
                                       compression, scale = picture->scale, limit] {
    return capture::save_capture(*image, folder, std::nullopt, format, compression, scale, limit);
  });
  if (!saved) return report(app, saved.error());
  if (!*saved)
    return report(app, capture::capture_error_message(capture::CaptureError::save_failed(saved->error().error)));
  log::info(kLogTarget, "saved {} (tray, no toast)", (*saved)->path.string());
}

}  // namespace

void save_last_task(shell::App& app, bool choose) {
  auto state = delivery_state(app);
  if (!state) return;
  // The exchange tests and sets in one step: of two quick requests the first gets false and goes
  // on, the second gets true and returns.
  if (state->tray_save_running.exchange(true)) return;
  save_last_now(app, *state, choose);
  // The flag stays set while a dialog is open, so further tray requests are ignored until it
  // closes.
  state->tray_save_running = false;
}

}  // namespace tr::delivery
