// Recording a written drag file as the file that holds the toast's capture. Any thread; a part
// whose lock is broken is skipped.
#pragma once

#include <cstdint>

#include "delivery/delivery_state.h"
#include "shell/app.h"

namespace tr::delivery {

// When the kept file belongs to the record's generation, the record's file becomes its path and
// the tray's Save last items are re-evaluated; then the record becomes the drag slot while its
// generation is still the toast's. Adding the capture to Recent captures comes with that store
// (a capture reopened from there, `reopened_generation`, is not added again).
void keep_capture_file(shell::App& app, const DragFile& record);

// Whether a kept file of this generation goes to Recent captures: not for a capture that was
// reopened from there.
bool belongs_in_recent_captures(std::uint64_t generation);

}  // namespace tr::delivery
