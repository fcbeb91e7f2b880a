/*
 * Answers the toast's commands about its capture's file and holds two helpers, run_save_blocking
 * and record_saved_file, for saves made elsewhere too. A save takes the toast's capture with its
 * generation, reads the settings, writes on the blocking pool while the calling worker waits, and
 * then records the file under that same generation. reveal_saved later reads the recorded path
 * from the shared delivery state, so it can show a file only after a save has been recorded there.
 */
#include "delivery/save_last_commands.h"

#include <future>
#include <memory>
#include <string>
#include <system_error>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "capture/imaging/capture_error.h"
#include "delivery/background_save.h"
#include "delivery/delivery_state.h"
#include "delivery/last_capture.h"
#include "delivery/save_last_to.h"
#include "delivery/toast_info.h"
#include "platform/opener.h"
#include "settings/save_folder.h"
#include "settings/settings_access.h"
#include "shell/args.h"
#include "shell/blocking_call.h"

namespace tr::delivery {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;

constexpr const char* kTaskDropped = "the save task was stopped before it ran";

Result<Answer> save_last(App& app, Invoke& invoke) {
  auto no_limit = shell::read_optional_bool(invoke, "noLimit");
  if (!no_limit) return fail(no_limit.error());
  auto state = delivery_state(app);
  if (!state) return fail(delivery::kNothingCopied);
  auto taken = delivery::take_last_capture(*state);
  if (!taken) return fail(taken.error());
  auto folder = settings::save_folder(app);
  if (!folder) return fail(folder.error());
  // A true noLimit lifts the size limit for this one save; false or an absent argument leaves the
  // limit from the settings in force.
  const std::optional<std::uint64_t> limit =
      no_limit->value_or(false) ? std::nullopt
                                : settings::current_max_file_bytes(app, std::nullopt);
  const auto format = settings::current_save_format(app);
  const auto compression = settings::current_compression(app);
  // The task captures its own copies, so the settings used are the ones read above even if they
  // change while it waits in the pool.
  auto saved = run_save_blocking(app, [image = taken->image, folder = *folder, format, compression,
                                       scale = taken->scale, limit] {
    return capture::save_capture(*image, folder, std::nullopt, format, compression, scale, limit);
  });
  // There are two layers of failure: the outer one means the task never ran, the inner one that
  // the save was tried and failed.
  if (!saved) return fail(saved.error());
  if (!*saved) return fail(capture::capture_error_message(capture::CaptureError::save_failed(saved->error().error)));
  // If a newer capture has taken over the toast by now, this records nothing, but the answer below
  // still describes the written file.
  record_saved_file(app, taken->toast_generation, **saved);
  const auto info = delivery::saved_info((*saved)->path, (*saved)->report);
  return Answer::of_text(saved_info_text(info));
}

Result<Answer> save_last_to_command(App& app, Invoke&) {
  auto saved = save_last_to(app, native_save_file_asker(app));
  if (!saved) return fail(saved.error());
  // Null tells the caller that nothing was written and nothing went wrong: the dialog was
  // cancelled or another Save-as is open.
  if (!*saved) return Answer::null();
  return Answer::of_text(std::move(**saved));
}

Result<Answer> reveal_saved(App& app, Invoke&) {
  auto state = delivery_state(app);
  if (!state) return fail(kNothingSaved);
  std::optional<std::filesystem::path> path;
  // The path is copied out so that the lock is released before the disk is touched.
  if (auto lock = state->last_saved.lock()) path = **lock;
  if (!path) return fail(kNothingSaved);
  std::error_code error;
  // A failed query, on an unreachable drive for instance, counts as the file being gone.
  if (!std::filesystem::exists(*path, error) || error) return fail(kSavedFileGone);
  if (auto opened = platform::show_file_in_folder(*path); !opened)
    return fail(tr::format("Couldn't open the folder ({}).", opened.error()));
  return Answer::null();
}

}  // namespace

Result<tl::expected<capture::SavedCapture, capture::SaveFailure>> run_save_blocking(
    App& app, std::function<tl::expected<capture::SavedCapture, capture::SaveFailure>()> work) {
  return run_blocking<tl::expected<capture::SavedCapture, capture::SaveFailure>>(app, std::move(work), kTaskDropped);
}

void record_saved_file(App& app, std::uint64_t generation, const capture::SavedCapture& saved) {
  auto state = delivery_state(app);
  // A save begun at generation 4 that ends when the toast is at 5 must not put its path on the
  // newer capture.
  if (!state || state->toast_generation.load() != generation) return;
  if (auto lock = state->last_saved.lock()) **lock = saved.path;
  if (auto lock = state->fit_report.lock()) **lock = saved.report;
}

void register_save_last_commands(shell::CommandTable& table) {
  // Async matters here: save_last_to waits for a dialog that the main thread shows, so it could
  // not wait on that thread itself.
  table.add("save_last", shell::Runs::Async, save_last);
  table.add("save_last_to", shell::Runs::Async, save_last_to_command);
  table.add("reveal_saved", shell::Runs::Async, reveal_saved);
}

}  // namespace tr::delivery
