#include "settings/save_folder_chooser.h"

#include <chrono>
#include <future>
#include <memory>

#include "platform/folder_chooser.h"
#include "platform/home_relative_folder.h"
#include "settings/prefs.h"
#include "settings/save_folder.h"
#include "settings/save_folder_check.h"
#include "settings/settings_change.h"
#include "shell/native_texts.h"

namespace tr::settings {

namespace {

using Choice = Result<std::optional<std::filesystem::path>>;

// Shows the picker on the main thread and waits here for the user.
Choice ask_for_folder(shell::App& app, platform::FolderChooserOptions options) {
  auto promise = std::make_shared<std::promise<Choice>>();
  auto answer = promise->get_future();
  const bool posted = app.post_main([promise, options = std::move(options)] {
    auto shown = platform::choose_folder(options, [promise](std::optional<std::filesystem::path> f) {
      promise->set_value(std::move(f));
    });
    if (!shown) promise->set_value(fail(std::move(shown.error())));
  });
  if (!posted) return std::optional<std::filesystem::path>();  // the program is ending
  // While the user picks, look now and then whether the program is ending, so that its exit
  // never waits for a picker nobody answers.
  while (answer.wait_for(std::chrono::milliseconds(250)) != std::future_status::ready) {
    if (!app.post_main([] {})) return std::optional<std::filesystem::path>();
  }
  return answer.get();
}

// The folder itself when it exists, else its nearest existing parent: a picker that starts in
// the folder's neighbourhood rather than in the toolkit's recent files.
std::optional<std::filesystem::path> nearest_existing_folder(std::filesystem::path folder) {
  std::error_code error;
  while (!folder.empty()) {
    if (std::filesystem::is_directory(folder, error)) return folder;
    if (!folder.has_relative_path()) break;
    folder = folder.parent_path();
  }
  return std::nullopt;
}

Result<shell::Answer> choose_save_folder(shell::App& app, shell::Invoke&) {
  auto prefs = app.state<Prefs>();
  if (!prefs) return fail("Settings aren't loaded yet.");
  platform::FolderChooserOptions options;
  options.title = shell::translate_native_text(app, "Choose where to save screenshots");
  if (auto current = settings::save_folder(app)) options.start_folder = nearest_existing_folder(*current);
  auto chosen = ask_for_folder(app, std::move(options));
  if (!chosen) return fail(std::move(chosen.error()));
  if (!*chosen) return shell::Answer::null();
  const std::filesystem::path folder = **chosen;
  if (auto ready = prepare_save_folder(folder); !ready) return fail(std::move(ready.error()));
  auto stored = prefs->write_field([&folder](Settings& s) { s.save_dir = folder; });
  if (!stored) return fail(std::move(stored.error()));
  // the record is stored; one whose path is not UTF-8 only goes unannounced
  (void)emit_settings_changed(app, *stored);
  return shell::Answer::of(platform::home_relative_folder(folder));
}

}  // namespace

void register_save_folder_commands(shell::CommandTable& table) {
  table.add("choose_save_folder", shell::Runs::Async, choose_save_folder);
}

}  // namespace tr::settings
