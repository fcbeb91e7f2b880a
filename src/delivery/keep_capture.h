// Handing on a written drag file: it becomes the file that holds the toast's capture, a copy
// goes to the agents folder when agent sharing is on, and the capture is added to Recent
// captures on a thread of its own; then the file fills the drag slot while its generation is
// still the toast's. Any thread (a blocking worker); a part whose lock is broken is skipped.
#pragma once

#include <cstdint>

#include "delivery/delivery_state.h"
#include "shell/app.h"

namespace tr::delivery {

// Only a file of the kept file's own generation is handed on, and only the first such file of a
// capture (a later one only replaces the kept path). Recent captures get it unless it
// is a capture reopened from there (`reopened_generation`), `keepHistory` is off or there is no
// history folder; the add reads the capture's scale from the kept file (1.0 without one).
void keep_capture_file(shell::App& app, const DragFile& record);

// Whether a kept file of this generation goes to Recent captures: not for a capture that was
// reopened from there.
bool belongs_in_recent_captures(std::uint64_t generation);

}  // namespace tr::delivery
