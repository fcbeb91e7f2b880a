// Until update checks land, a request is acknowledged in the log only.
#include "app/update_check.h"

#include "base/log.h"

namespace tr::app {

void run_update_check(shell::App&) {
  log::info("tessarune_lib::updates", "checking for updates is not built yet");
}

}  // namespace tr::app
