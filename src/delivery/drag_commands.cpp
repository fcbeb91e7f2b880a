/*
 * Serves the toast's preview, file size and drag-out from one drag file per toast generation. The
 * preview answers with a thumbnail and has the file written in the background; the other two reuse
 * that file or write it themselves. A drag pins its generation before moving to the main thread,
 * and every way out of it, whether a finished drag, a failed start, a closed toast or an ended
 * loop, must release that pin once.
 */
#include "delivery/drag_commands.h"

#include <future>

#include "base/log.h"
#include "delivery/delivery_state.h"
#include "delivery/drag_thumbnail.h"
#include "delivery/keep_capture.h"
#include "delivery/last_capture.h"
#include "delivery/toast_window.h"
#include "platform/drag_source.h"

namespace tr::delivery {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

std::shared_ptr<DeliveryState> app_state(App& app) { return delivery_state(app); }

bool file_exists(const std::filesystem::path& path) {
  std::error_code error;
  // The error_code form doesn't throw on a path that can't be examined; such a path counts as
  // absent.
  return std::filesystem::exists(path, error) && !error;
}

Result<Answer> toast_preview(App& app, Invoke&) {
  auto state = app_state(app);
  if (!state) return fail(kNothingCopied);
  auto last = last_capture_for_drag(*state);
  if (!last) return fail(last.error());
  auto png = drag_thumbnail_png(*last->image);
  if (!png) return fail(drag_error_message(DragError{DragError::Kind::Image, png.error()}));
  // The drag file is written while the card shows, so a drag or a size query finds it ready.
  app.blocking().submit([&app, generation = last->toast_generation, image = last->image] {
    auto record = write_drag_file(generation, *image);
    if (!record) {
      log::warn("tessarune_lib", "{}", drag_error_message(record.error()));
      return;
    }
    keep_capture_file(app, record->file);
  });
  return Answer::raw(std::move(*png));
}

Result<Answer> copied_size(App& app, Invoke&) {
  // Writes the file first if need be, so the size is that of the real drag file and not an
  // estimate.
  auto record = prepare_drag_file(app);
  if (!record) return fail(record.error());
  std::error_code error;
  const auto size = std::filesystem::file_size(record->file.path, error);
  if (error) return fail(error.message());
  return Answer::of(shell::Json(static_cast<std::uint64_t>(size)));
}

void run_drag(App& app, const DragRecord& record) {
  const std::uint64_t generation = record.file.toast_generation;
  auto started = platform::start_file_drag(record.file.path, record.png, [&app, generation](bool dropped) {
    // The application it was dropped on may read the file whenever it likes: it stays.
    if (dropped) hand_out_drag_generation(generation);
    unpin_drag_generation(generation);
    on_drag_end(app, dropped);
  });
  if (!started) {
    // No drag began, so the pin is released here and the page is sent the same end event as for a
    // drag without a drop.
    unpin_drag_generation(generation);
    log::error("tessarune_lib", "could not start the drag: {}", started.error());
    app.emit_to(kToastLabel, kDragEndEvent, shell::Json(false));
  }
}

Result<Answer> drag_out(App& app, Invoke&) {
  auto record = prepare_drag_file(app);
  if (!record) return fail(record.error());
  // The window is asked for on the main thread, where windows live.
  const std::uint64_t generation = record->file.toast_generation;
  // Pinned on the worker, before posting, so the file is covered while the step waits for the main
  // thread. The generation was copied out above because the record is moved into the closure.
  pin_drag_generation(generation);  // a drop target may still read the file after the drop
  auto answer = std::make_shared<std::promise<Result<Answer>>>();
  auto future = answer->get_future();
  const bool posted = app.post_main([&app, answer, record = std::move(*record)] {
    if (!app.window(kToastLabel)) {
      unpin_drag_generation(record.file.toast_generation);
      answer->set_value(fail(kToastClosed));
      return;
    }
    // Answered before the drag starts, so the page's call doesn't last as long as the drag. A
    // failed start therefore reaches the page as an event, not as this call's error.
    answer->set_value(Answer::null());
    run_drag(app, record);
  });
  if (!posted) {
    unpin_drag_generation(generation);
    return fail("the main loop has ended");
  }
  // Blocks the worker until the main thread has run the posted step.
  return future.get();
}

}  // namespace

Result<DragRecord> prepare_drag_file(App& app) {
  auto state = app_state(app);
  if (!state) return fail(kNothingCopied);
  auto last = last_capture_for_drag(*state);
  if (!last) return fail(last.error());
  std::optional<DragFile> slot;
  // The record is copied out and the lock ends with this statement, so the file work below runs
  // without it. A slot from generation 4 is ignored once the last capture is 5.
  if (auto held = state->drag_slot.lock(); held && **held &&
                                           (**held)->toast_generation == last->toast_generation)
    slot = ***held;
  // A recorded file is handed out only while it is still there to be read.
  if (slot && file_exists(slot->path)) {
    auto png = recorded_drag_png(slot->toast_generation);
    if (!png) {
      auto thumb = drag_thumbnail_png(*last->image);
      if (thumb) png = std::move(*thumb);
    }
    // The thumbnail is optional: if it is neither recorded nor can be made again, the record
    // carries empty bytes and the file is still returned.
    return DragRecord{*slot, png ? std::move(*png) : std::vector<std::uint8_t>{}};
  }
  auto written = write_drag_file(last->toast_generation, *last->image);
  if (!written) return fail(drag_error_message(written.error()));
  keep_capture_file(app, written->file);
  return std::move(*written);
}

void on_drag_end(App& app, bool dropped) {
  if (dropped) {
    // With no state or an empty slot the logged path is empty; the event is sent regardless.
    std::string path;
    if (auto state = app_state(app))
      if (auto slot = state->drag_slot.lock(); slot && **slot) path = (**slot)->path.string();
    log::info("tessarune_lib", "dragged out {}", path);
  }
  app.emit_to(kToastLabel, kDragEndEvent, shell::Json(dropped));
}

void register_drag_commands(shell::CommandTable& table) {
  table.add("toast_preview", Runs::Async, toast_preview);
  table.add("copied_size", Runs::Blocking, copied_size);
  table.add("drag_out", Runs::Async, drag_out);
}

}  // namespace tr::delivery
