/*
 * Saves the last capture again on request from the tray. save_last_task lets one request through
 * at a time; save_last_now then fetches the kept picture, the folder and the settings, and picks
 * one of two routes. If the toast generation is unchanged and no window is visible, the save goes
 * to the background with a toast; otherwise it is run and waited for without one. Failures end in
 * the log.
 */
#include "capture/save_last_task.h"

#include <string>

#include "app/app_state.h"
#include "base/log.h"
#include "capture/background_save.h"
#include "capture/capture_error.h"
#include "capture/save_folder.h"
#include "capture/save_last_commands.h"
#include "delivery/last_capture.h"
#include "delivery/toast_state.h"
#include "delivery/toast_window.h"
#include "settings/settings_access.h"

namespace tr::capture {

namespace {

constexpr std::string_view kLogTarget = "tessarune_lib";

bool any_window_visible(shell::App& app) {
  for (auto* window : app.windows())
    if (window && window->is_visible()) return true;
  return false;
}

// The text is passed as an argument, so braces in it are not read as format fields.
void report(const std::string& text) { log::error(kLogTarget, "{}", text); }

// The picture of the kept file's capture. The toast's capture is the same picture while the kept
// file belongs to its generation, so it is read from memory rather than from disk.
Result<delivery::TakenCapture> kept_picture(app::AppState& state) {
  std::optional<delivery::KeptFile> kept;
  // Copied out so that the lock is free again before the capture is taken. A broken lock leaves it
  // empty, which is reported as not kept.
  if (auto lock = state.kept_file.lock()) kept = **lock;
  if (!kept || !kept->path) return fail(kNotKeptAnymore);
  auto taken = delivery::take_last_capture(state);
  // Different generations mean the picture in memory belongs to another capture than the kept
  // file.
  if (!taken || taken->toast_generation != kept->generation) return fail(kNotKeptAnymore);
  // The scale recorded with the kept file replaces the one that came with the capture.
  taken->scale = kept->scale;
  return taken;
}

void show_toast_for_capture(shell::App& app, app::AppState& state) {
  auto display = delivery::toast_display_area(app);
  if (!display) {
    // With no display to place a toast on, the toast state is reset instead.
    delivery::reset_toast_state(state);
    return;
  }
  delivery::show_toast(app, "toast.html", delivery::toast_area_of(*display));
}

void save_last_now(shell::App& app, app::AppState& state) {
  if (any_window_visible(app)) return;
  // Read before the picture and settings are fetched, so that a change during those steps shows in
  // the comparison below.
  const std::uint64_t generation = state.toast_generation.load();
  auto taken = kept_picture(state);
  if (!taken) return report(taken.error());
  auto folder = save_folder(app);
  if (!folder) return report(folder.error());
  const auto format = settings::current_save_format(app);
  const auto compression = settings::current_compression(app);
  const auto limit = settings::current_max_file_bytes(app, std::nullopt);
  // Windows are checked again because one may have opened since the first check.
  if (state.toast_generation.load() == generation && !any_window_visible(app)) {
    spawn_background_save(app, taken->image, *folder, format, compression, taken->scale, limit);
    show_toast_for_capture(app, state);
    return;
  }
  // Everything is captured by value, so the job does not refer to this function's locals.
  auto saved = run_save_blocking(app, [image = taken->image, folder = *folder, format, compression,
                                       scale = taken->scale, limit] {
    return save_capture(*image, folder, std::nullopt, format, compression, scale, limit);
  });
  // Two results are nested: the outer one tells whether the job ran, the inner one whether the
  // save worked.
  if (!saved) return report(saved.error());
  if (!*saved) return report(capture_error_message(CaptureError::save_failed(saved->error().error)));
  log::info(kLogTarget, "saved {} (tray, no toast)", (*saved)->path.string());
}

}  // namespace

void save_last_task(shell::App& app, bool choose) {
  if (choose) {
    log::info("tessarune_lib::capture", "saving the last screenshot to a chosen place is not built yet");
    return;
  }
  auto state = app.state<app::AppState>();
  if (!state) return;
  // Sets the flag and reads its old value in one step, so of two simultaneous requests only one
  // goes on. The work sits in a separate function so that its early returns still reach the reset
  // below.
  if (state->tray_save_running.exchange(true)) return;
  save_last_now(app, *state);
  state->tray_save_running = false;
}

}  // namespace tr::capture
