/*
 * Clears temporary files abandoned by interrupted writes. The start-up entry hands a task to the
 * blocking pool; the task looks up the data folder and the save folder and passes both to the
 * sweep. Without a data folder nothing is swept, not even the save folder.
 */
#include "capture/saving/leftover_files.h"

#include <exception>

#include "base/atomic_file.h"
#include "base/leftover_temporaries.h"
#include "base/log.h"
#include "config/data_folder.h"
#include "settings/save_folder.h"

namespace tr::capture {

std::size_t remove_leftover_files(const std::filesystem::path& data_folder,
                                  const std::optional<std::filesystem::path>& save_folder) {
  std::size_t removed = remove_leftover_temporaries(data_folder, SweepDepth::WithSubfolders);
  // A save writes its file beside its final name under the writer's in-folder name.
  if (save_folder)
    removed += remove_leftover_temporaries(*save_folder, SweepDepth::Folder, kInFolderName);
  return removed;
}

// The task holds `app` by reference, so `app` must outlive it.
void sweep_leftover_files(shell::App& app) {
  (void)app.blocking().submit([&app] {
    try {
      auto data_folder = config::app_data_folder();
      if (!data_folder) return;
      std::optional<std::filesystem::path> save_folder;
      if (auto folder = settings::save_folder(app)) save_folder = std::move(*folder);
      (void)remove_leftover_files(*data_folder, save_folder);
    } catch (const std::exception& error) {
      log::warn("tessarune_lib::files", "the sweep of left-over files stopped: {}", error.what());
    }
  });
}

}  // namespace tr::capture
