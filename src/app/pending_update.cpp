// Update downloads arrive with the updater; until then there is never an update waiting.
#include "app/pending_update.h"

namespace tr::app {

Status install_pending_update(shell::App&) { return {}; }

}  // namespace tr::app
