// Until recent captures land there is nothing to remove; the request is acknowledged in the log.

#include "library/history_clear.h"

#include "base/log.h"
#include "library/library_state.h"

namespace tr::library {

void clear_history_job(shell::App& app) {
  log::info("tessarune_lib::library", "clearing recent captures is not built yet");
  recent_captures_changed(app);
}

}  // namespace tr::library
