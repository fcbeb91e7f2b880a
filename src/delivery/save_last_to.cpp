/*
 * Runs Save-as from proposal to written file: it picks a format, name and start folder, asks
 * through the given SaveFileAsker, then writes on the blocking pool. An empty result is not a
 * failure; it means that nothing was chosen or another Save-as was open. The save_dialog_open flag
 * in the delivery state admits one flow at a time, shared by the toast and the tray. The native
 * asker puts the dialog on the main thread and blocks its caller, so the flow belongs on a worker.
 */
#include "delivery/save_last_to.h"

#include <atomic>
#include <chrono>
#include <future>
#include <utility>

#include "base/guarded.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/imaging/capture_error.h"
#include "capture/imaging/webp_encode.h"
#include "capture/saving/date_time_name.h"
#include "capture/saving/replace_file.h"
#include "delivery/background_save.h"
#include "delivery/delivery_state.h"
#include "delivery/last_capture.h"
#include "delivery/save_last_commands.h"
#include "delivery/toast_info.h"
#include "settings/save_folder.h"
#include "settings/settings_access.h"
#include "shell/blocking_call.h"
#include "shell/native_texts.h"

namespace tr::delivery {

namespace {

using settings::SaveFormat;

constexpr std::string_view kLogTarget = "tessarune_lib";
constexpr const char* kTaskDropped = "the save task was stopped before it ran";

// The folder of the last file written through the dialog, where the next dialog starts; kept
// for the life of the process.
struct SaveAsFolder {
  Guarded<std::optional<std::filesystem::path>> folder;
};

std::shared_ptr<SaveAsFolder> save_as_memory(shell::App& app) {
  if (auto held = app.state<SaveAsFolder>()) return held;
  app.manage(std::make_shared<SaveAsFolder>());  // a racing thread's copy wins just as well
  // Read back from the app instead of returning the new object, so that racing threads share the
  // instance the app holds.
  return app.state<SaveAsFolder>();
}

bool is_folder(const std::filesystem::path& path) {
  // The error_code form keeps a missing drive or a denied path from throwing; either just counts
  // as no folder.
  std::error_code error;
  return std::filesystem::is_directory(path, error) && !error;
}

std::optional<std::filesystem::path> start_folder(shell::App& app) {
  // The remembered folder is checked each time. If it was on a drive that has since been
  // unplugged, the dialog starts in the save folder, and with neither usable no start folder is
  // given.
  if (auto memory = save_as_memory(app))
    if (auto held = memory->folder.lock(); held && **held && is_folder(***held)) return ***held;
  if (auto folder = settings::save_folder(app); folder && is_folder(*folder)) return *folder;
  return std::nullopt;
}

std::string save_as_sentence(const capture::SaveError& error) {
  // The two cases a user can mend by choosing another folder get their own advice; the rest share
  // the general save sentence.
  if (error.kind == capture::SaveError::Kind::NotAllowed)
    return tr::format(
        "Tessarune isn't allowed to save in {}. Press Save to… again and choose another folder.",
        error.folder.string());
  if (error.kind == capture::SaveError::Kind::FolderGone)
    return tr::format(
        "The folder {} isn't there anymore (was a drive unplugged?). Press Save to… again and "
        "choose another.",
        error.folder.string());
  return capture_error_message(capture::CaptureError::save_failed(error));
}

// Clears the busy flag on every way out.
class BusyFlag {
 public:
  explicit BusyFlag(std::atomic<bool>& flag) : m_flag(flag) {}
  BusyFlag(const BusyFlag&) = delete;
  BusyFlag& operator=(const BusyFlag&) = delete;
  ~BusyFlag() { m_flag = false; }

 private:
  std::atomic<bool>& m_flag;
};

}  // namespace

SaveFileAsker native_save_file_asker(shell::App& app) {
  // The asker holds app by reference and must not outlive it. Calling it on the main thread would
  // block the very loop that has to open the dialog.
  return [&app](const platform::SaveFileChooserOptions& options) -> platform::SaveFileChoice {
    using Choice = platform::SaveFileChoice;
    auto promise = std::make_shared<std::promise<Choice>>();
    auto answer = promise->get_future();
    // The task owns copies of the promise and the options, because the wait below can give up
    // while the dialog or its callback is still pending.
    const bool posted = app.post_main([promise, options] {
      auto shown = platform::choose_save_file(
          options, [promise](Choice choice) { promise->set_value(std::move(choice)); });
      // A dialog that could not open must still fulfil the promise, or the caller would keep
      // waiting.
      if (!shown)
        promise->set_value(fail(tr::format("Couldn't open the save dialog ({}).", shown.error())));
    });
    if (!posted) return std::optional<std::filesystem::path>();  // the program is ending
    // While the user chooses, look now and then whether the program is ending, so that its
    // exit never waits for a dialog nobody answers.
    while (answer.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready)
      if (!app.post_main([] {})) return std::optional<std::filesystem::path>();
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return std::optional<std::filesystem::path>();  // the loop dropped the dialog's task
    }
  };
}

std::vector<platform::SaveFileFilter> save_dialog_filters(SaveFormat first) {
  const std::pair<SaveFormat, platform::SaveFileFilter> table[] = {
      {SaveFormat::Png, {"PNG", {"png"}}},
      {SaveFormat::Jpeg, {"JPEG", {"jpg", "jpeg"}}},
      {SaveFormat::Webp, {"WebP", {"webp"}}},
      {SaveFormat::Pdf, {"PDF", {"pdf"}}},
  };
  // Two passes over the table put the chosen format first and keep the rest in table order: WebP
  // gives WebP, PNG, JPEG, PDF.
  std::vector<platform::SaveFileFilter> filters;
  for (const auto& [format, filter] : table)
    if (format == first) filters.push_back(filter);
  for (const auto& [format, filter] : table)
    if (format != first) filters.push_back(filter);
  return filters;
}

std::string suggest_save_name(const RgbaImage&, bool) { return capture::date_time_name(); }

Result<std::optional<capture::SavedCapture>> save_as_dialog(shell::App& app,
                                                   std::shared_ptr<const RgbaImage> image,
                                                   float scale, const SaveFileAsker& ask) {
  auto state = delivery_state(app);
  if (!state) return fail(delivery::kNothingCopied);
  // A second request finds the flag set and leaves with an empty result, the same as a cancelled
  // dialog.
  if (state->save_dialog_open.exchange(true)) return std::optional<capture::SavedCapture>();
  // Created only after the exchange found the flag clear. Made any earlier, a refused request
  // would clear the flag of the flow that is still running.
  BusyFlag busy(state->save_dialog_open);

  SaveFormat format = settings::current_save_format(app);
  // One side over the WebP limit is enough to propose PNG instead. Only the proposal changes; WebP
  // stays among the dialog's file types.
  if (format == SaveFormat::Webp && (image->width > capture::kWebpMaxSide || image->height > capture::kWebpMaxSide))
    format = SaveFormat::Png;
  const auto compression = settings::current_compression(app);
  const auto limit = settings::current_max_file_bytes(app, std::nullopt);
  const bool smart = settings::current_settings_or_defaults(app).smart_names;

  // The name is worked out on the blocking pool, with the picture kept alive by the task's own
  // shared pointer.
  auto stem = run_blocking<std::string>(
      app, [image, smart] { return suggest_save_name(*image, smart); }, kTaskDropped);
  if (!stem) return fail(stem.error());

  platform::SaveFileChooserOptions options;
  options.title = shell::translate_native_text(app, "Save this screenshot");
  options.suggested_name = tr::format("{}.{}", *stem, capture::extension_for(format));
  options.start_folder = start_folder(app);
  options.filters = save_dialog_filters(format);
  auto choice = ask(options);
  // The choice has three outcomes: a failure to show the dialog, no path when nothing was chosen,
  // or the path to write.
  if (!choice) return fail(choice.error());
  if (!*choice) return std::optional<capture::SavedCapture>();

  // The picture moves into the job here, so image must not be used below this line.
  capture::SaveAsJob job{limit, std::move(image), **choice, format, compression, scale};
  auto saved = run_save_blocking(app, [job = std::move(job)] { return capture::replace_file_safely(job); });
  if (!saved) return fail(saved.error());
  if (!*saved) {
    // The user gets the sentence with advice about the folder, while the log gets the general save
    // error.
    const std::string sentence = save_as_sentence(saved->error().error);
    log::error(kLogTarget, "{}", capture_error_message(capture::CaptureError::save_failed(saved->error().error)));
    return fail(sentence);
  }
  const capture::SavedCapture& file = **saved;
  log::info(kLogTarget, "saved {} (Save to…)", file.path.string());
  // Remembered only after a successful write, so a cancelled or failed attempt does not move the
  // next start folder. A bare file name has no parent and leaves the memory unchanged.
  if (file.path.has_parent_path())
    if (auto memory = save_as_memory(app))
      if (auto held = memory->folder.lock()) **held = file.path.parent_path();
  return std::optional<capture::SavedCapture>(file);
}

Result<std::optional<std::string>> save_last_to(shell::App& app, const SaveFileAsker& ask) {
  auto state = delivery_state(app);
  if (!state) return fail(delivery::kNothingCopied);
  auto taken = delivery::take_last_capture(*state);
  if (!taken) return fail(taken.error());
  auto saved = save_as_dialog(app, taken->image, taken->scale, ask);
  if (!saved) return fail(saved.error());
  if (!*saved) return std::optional<std::string>();
  // The generation was taken before the dialog opened. If a new capture arrived while the user was
  // choosing, the toast's record stays untouched and the info is still returned.
  record_saved_file(app, taken->toast_generation, **saved);
  const auto info = delivery::saved_info((*saved)->path, (*saved)->report);
  return std::optional<std::string>(saved_info_text(info));
}

}  // namespace tr::delivery
