// The native folder picker. Main thread only: the picker is shown without blocking the loop and
// the choice arrives later, on the main thread. Failures are the toolkit's own sentences.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace tr::platform {

struct FolderChooserOptions {
  std::string title;
  // Where the picker starts; ignored when it is not an existing folder.
  std::optional<std::filesystem::path> start_folder;
};

// Shows the picker, owned by no window and kept above the others, and returns at once;
// `on_chosen` runs exactly once with the folder picked, or none when the picker was cancelled or
// closed. Fails only when no picker could be shown (then `on_chosen` never runs).
Status choose_folder(const FolderChooserOptions& options,
                     std::function<void(std::optional<std::filesystem::path>)> on_chosen);

}  // namespace tr::platform
