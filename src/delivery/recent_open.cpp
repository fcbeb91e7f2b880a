// Until recent captures land, a request to reopen one is acknowledged in the log only.
#include "delivery/recent_open.h"

#include "base/log.h"

namespace tr::delivery {

void open_recent_in_toast(shell::App&, const std::string& capture_id) {
  log::info("tessarune_lib::delivery", "opening the recent capture {} is not built yet",
            capture_id);
}

}  // namespace tr::delivery
