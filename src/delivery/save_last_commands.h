// The toast's commands about the file of its capture: `save_last` (into the save folder, waiting
// for the result), `save_last_to` (through the save dialog, save_last_to.h) and `reveal_saved`
// (the saved file in the file manager). Registered with the
// save commands; they run on the async workers and answer a sentence on failure.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "base/result.h"
#include "capture/saving/save_capture.h"
#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::delivery {

inline constexpr const char* kNothingSaved = "Nothing was saved.";
inline constexpr const char* kSavedFileGone =
    "The file isn't there any more. It may have been moved or deleted.";

// Runs `work` on the blocking pool and waits for it; fails with the runtime's text when the task
// was dropped unrun (the program is ending).
Result<tl::expected<capture::SavedCapture, capture::SaveFailure>> run_save_blocking(
    shell::App& app, std::function<tl::expected<capture::SavedCapture, capture::SaveFailure>()> work);

// Records the file for the toast when it still stands for `generation`: `last_saved`, then
// `fit_report`, one lock at a time.
void record_saved_file(shell::App& app, std::uint64_t generation, const capture::SavedCapture& saved);

void register_save_last_commands(shell::CommandTable& table);

}  // namespace tr::delivery
