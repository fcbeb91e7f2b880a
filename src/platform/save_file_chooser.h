// The native save-file dialog. Main thread only: the dialog is shown without blocking the loop
// and the choice arrives later, on the main thread. Failures are the toolkit's own sentences.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tr::platform {

// One entry of the dialog's file-type list: its name and the extensions it shows (no dots).
struct SaveFileFilter {
  std::string name;
  std::vector<std::string> extensions;
};

struct SaveFileChooserOptions {
  std::string title;
  std::string suggested_name;  // the file name the dialog proposes
  // Where the dialog starts; ignored when it is not an existing folder.
  std::optional<std::filesystem::path> start_folder;
  std::vector<SaveFileFilter> filters;  // the first one is selected
};

// The place chosen: a path, none when the dialog was cancelled or closed, or a failure when the
// place chosen is not a file on this computer.
using SaveFileChoice = Result<std::optional<std::filesystem::path>>;

// Shows the dialog, owned by no window and kept above the others, and returns at once;
// `on_chosen` runs exactly once with the choice. Choosing an existing file asks first whether
// to replace it. Fails only when no dialog could be shown (then `on_chosen` never runs).
Status choose_save_file(const SaveFileChooserOptions& options,
                        std::function<void(SaveFileChoice)> on_chosen);

}  // namespace tr::platform
