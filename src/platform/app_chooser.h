// The native picker of one application file (a program or a launcher file) to add to Send to.
// Main thread only: the picker is shown without blocking the loop and the choice arrives later,
// on the main thread. Failures are the toolkit's own sentences.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace tr::platform {

struct AppChooserOptions {
  std::string title;
  std::string filter_name;  // the name of its one filter
  // Where the picker starts; ignored when it is not an existing folder.
  std::optional<std::filesystem::path> start_folder;
};

// Shows the picker, owned by no window and kept above the others, and returns at once;
// `on_chosen` runs exactly once with the file picked (a local path), or none when the picker
// was cancelled or closed; a pick that is not a local file fails through `on_chosen`. Fails
// only when no picker could be shown (then `on_chosen` never runs).
Status choose_app_file(const AppChooserOptions& options,
                       std::function<void(Result<std::optional<std::filesystem::path>>)> on_chosen);

}  // namespace tr::platform
