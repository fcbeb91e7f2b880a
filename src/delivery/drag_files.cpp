// Drag-out arrives with the toast; until then no drag-out folder is ever made.
#include "delivery/drag_files.h"

namespace tr::delivery {

void remove_drag_files() {}

}  // namespace tr::delivery
