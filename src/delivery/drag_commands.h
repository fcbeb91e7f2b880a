// The toast's preview, copied size and drag-out: `toast_preview`, `copied_size`, `drag_out`,
// and the `toast:drag-end` event. Commands run on the workers; the drag runs on the main thread.
#pragma once

#include "base/result.h"
#include "delivery/drag_files.h"
#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::delivery {

inline constexpr const char* kToastClosed = "The toast has closed.";
inline constexpr const char* kDragEndEvent = "toast:drag-end";

// The drag file of the last capture: the drag slot's record while its file still exists, else
// a file written now and kept. Fails with "Nothing was copied." or the drag error's sentence.
Result<DragRecord> prepare_drag_file(shell::App& app);

// Logs a drop with the path in the drag slot, then sends `toast:drag-end` to the toast.
void on_drag_end(shell::App& app, bool dropped);

void register_drag_commands(shell::CommandTable& table);

}  // namespace tr::delivery
