// Recording a written drag file as the file that holds the toast's capture. Any thread; a part
// whose lock is broken is skipped.
#pragma once

#include "delivery/delivery_state.h"
#include "shell/app.h"

namespace tr::delivery {

// When the record's generation is still the toast's, it becomes the kept file's path and the
// drag slot. Keeping the capture in Recent captures comes with that store.
void keep_capture_file(shell::App& app, const DragFile& record);

}  // namespace tr::delivery
