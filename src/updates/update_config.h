// Which updater settings are in force: the application configuration's, or a test server's
// that tests name through the environment. Reads the environment; any thread; no failures
// (an unusable test setting is logged and ignored).
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "updates/update_facility.h"

namespace tr::updates {

struct UpdaterConfig {
  nlohmann::json plugins;    // the plugin settings, with the updater's under "updater"
  std::string counted_base;  // scheme and host of the counted endpoint
  std::string ca_file;       // a test server's certificate authority, the only one then trusted
};

// The application configuration's updater settings, or, when TESSARUNE_UPDATE_TEST_SERVER
// (an https origin on 127.0.0.1, [::1] or localhost), TESSARUNE_UPDATE_TEST_PUBKEY (a public
// key as the configuration writes it) and TESSARUNE_UPDATE_TEST_CA (a PEM file of the
// server's certificate authority) are all set, settings that send every request of the checks
// to that server, trust that key, and trust that authority alone.
UpdaterConfig updater_config();

// True when the plugin settings hold an object "updater" whose "pubkey" is a text that is not
// empty after trimming white space and whose "endpoints" is a non-empty list.
bool updates_configured(const nlohmann::json& plugins);
bool updates_configured();

// The updater facility set up with the configuration in force, for the running version.
UpdateFacility configured_update_facility(const UpdaterConfig& config);

// Whether a text parses as an absolute URL with a host; the failure names why not.
Status parse_url(std::string_view text);

}  // namespace tr::updates
