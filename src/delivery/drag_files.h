// The drag-out files of the toast: a process-wide record and its private folder.
#pragma once

namespace tr::delivery {

// At exit: empties the record and deletes the drag-out folder when this process made one.
void remove_drag_files();

}  // namespace tr::delivery
