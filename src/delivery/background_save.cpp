/*
 * Saves a capture off the calling thread and reports the outcome to the toast. Spawning records
 * the capture, notes the toast generation and queues a job; the job writes the file, then compares
 * its generation with the present one. Only a match lets it touch the shared state or send an
 * event, so a slow save cannot overwrite what a newer toast shows.
 */
#include "delivery/background_save.h"

#include <exception>
#include <utility>

#include "base/log.h"
#include "capture/imaging/capture_error.h"
#include "capture/saving/save_capture.h"
#include "delivery/delivery_commands.h"
#include "delivery/delivery_state.h"
#include "delivery/last_capture.h"
#include "delivery/toast_window.h"

namespace tr::delivery {

namespace {

constexpr std::string_view kLogTarget = "tessarune_lib";

template <class T>
void store(Guarded<T>& slot, T value) {
  // When the lock can't be had, the value is dropped and the slot keeps its old content.
  if (auto lock = slot.lock()) **lock = std::move(value);
}

}  // namespace

std::string saved_info_text(const delivery::SavedInfo& info) {
  using Json = decltype(delivery::saved_info_json(info));
  // The replace handler matters: the default one throws on invalid UTF-8.
  return delivery::saved_info_json(info).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void emit_toast_saved(shell::App& app, const delivery::SavedInfo& info) {
  app.emit_text_to(delivery::kToastLabel, "toast:saved", saved_info_text(info));
}

void background_save(shell::App& app, const SaveJob& job) {
  auto saved = capture::save_capture(*job.image, job.folder, std::nullopt, job.format, job.compression,
                            job.scale, job.limit);
  auto state = delivery_state(app);
  // Checked after the save, which may take long. If job 3 ends when the toast is at 4, its file
  // stays on disk and is logged, but the toast hears nothing.
  const bool current = state && state->toast_generation.load() == job.generation;
  if (!saved) {
    const std::string sentence =
        capture_error_message(capture::CaptureError::save_failed(std::move(saved.error().error)));
    log::error(kLogTarget, "{}", sentence);
    if (!current) return;
    store(state->save_state, SaveState{SaveState::Phase::Failed, sentence});
    delivery::emit_to_toast(app, "toast:save-failed", sentence);
    return;
  }
  log::info(kLogTarget, "saved {}", saved->path.string());
  if (!current) return;
  // State is stored before the event goes out, so a page that reacts by asking finds the new
  // values.
  store(state->last_saved, std::optional<std::filesystem::path>(saved->path));
  store(state->fit_report, saved->report);
  store(state->save_state, SaveState{});
  emit_toast_saved(app, delivery::saved_info(saved->path, saved->report));
}

void spawn_background_save(shell::App& app, std::shared_ptr<const RgbaImage> image,
                           std::filesystem::path folder, settings::SaveFormat format,
                           settings::Compression compression, float scale,
                           std::optional<std::uint64_t> limit) {
  delivery::set_last_capture(app, delivery::LastCapture{std::nullopt, image, scale});
  auto state = delivery_state(app);
  // Read after the capture is set, so the job carries the number that stands once this picture is
  // the last capture.
  const std::uint64_t generation = state ? state->toast_generation.load() : 0;
  if (state) store(state->save_state, SaveState{SaveState::Phase::Saving, {}});
  SaveJob job{std::move(image), std::move(folder), format, compression, scale, limit, generation};
  // The closure holds its own copy of the job, which leaves the local one intact for the fallback
  // below. The app is held by reference and must outlive the queued work.
  const bool queued = app.blocking().submit([&app, job] {
    try {
      background_save(app, job);
    } catch (const std::exception& error) {
      log::error(kLogTarget, "the background save failed: {}", error.what());
    }
  });
  if (!queued) {
    log::warn(kLogTarget, "the blocking pool has stopped; saving here");
    background_save(app, job);
  }
}

}  // namespace tr::delivery
