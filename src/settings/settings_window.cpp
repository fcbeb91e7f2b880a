// Until the settings page lands, a request for the settings window is acknowledged in the log.
#include "settings/settings_window.h"

#include "base/log.h"

namespace tr::settings {

void open_settings_window(shell::App&, std::optional<std::string> section) {
  log::info("tessarune_lib::settings", "settings window requested ({}); not built yet",
            section.value_or("no section"));
}

}  // namespace tr::settings
