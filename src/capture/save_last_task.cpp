// Until saving the last capture again lands, a request is acknowledged in the log only.
#include "capture/save_last_task.h"

#include "base/log.h"

namespace tr::capture {

void save_last_task(shell::App&, bool choose) {
  log::info("tessarune_lib::capture", "saving the last screenshot{} is not built yet",
            choose ? " to a chosen place" : "");
}

}  // namespace tr::capture
