/*
 * Decides which update server, key and authority file the updater uses, and whether it is
 * configured at all. updater_config starts from the built-in settings and puts a test server in
 * their place only when its three environment variables are set and pass their checks.
 * updates_configured tests the shape of the result, and configured_update_facility builds the
 * object that works with it.
 */
#include "updates/update_config.h"

#include <cstdlib>
#include <filesystem>

#include "base/log.h"
#include "base/text.h"
#include "config/app_config.h"

namespace tr::updates {

namespace {

constexpr std::string_view kLogTarget = "tessarune_lib::updates";
// The product's update server, which counts installations.
constexpr std::string_view kUpdateServer = "https://updates.tessarune.app";

// An unset variable and an empty one look alike to the caller. The null test is needed because a
// std::string must not be built from a null pointer.
std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string(value) : std::string();
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A test server's origin: https, a loopback host, an optional port, nothing more.
Status loopback_origin(std::string_view origin) {
  if (!starts_with(origin, "https://")) return fail("it is not an https address");
  const std::string_view rest = origin.substr(8);
  for (std::string_view host : {"127.0.0.1", "localhost", "[::1]"}) {
    if (!starts_with(rest, host)) continue;
    std::string_view port = rest.substr(host.size());
    if (port.empty()) return {};
    if (port.front() != ':' || port.size() < 2) break;
    port.remove_prefix(1);
    for (char c : port)
      if (!is_digit(c)) return fail("its port is not a number");
    return {};
  }
  return fail("it is not an origin on this computer");
}

}  // namespace

Status parse_url(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (is_alpha(text[i]) || (i > 0 && (is_digit(text[i]) || text[i] == '+' ||
                                                             text[i] == '-' || text[i] == '.'))))
    ++i;
  if (i == 0 || i >= text.size() || text[i] != ':') return fail("relative URL without a base");
  // Covers the whole text, path included. Without the cast, bytes from 0x80 up would be negative
  // where char is signed, and would be refused as control characters.
  for (char c : text)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) return fail("invalid URL character");
  std::string_view rest = text.substr(i + 1);
  if (!starts_with(rest, "//")) return fail("the URL has no host");
  rest.remove_prefix(2);
  const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  std::string_view host = authority.substr(authority.find('@') == std::string_view::npos
                                               ? 0
                                               : authority.find('@') + 1);
  // An IPv6 address has colons of its own, so the port is looked for after the bracket:
  // "[::1]:8443" gives the host "[::1]".
  if (!host.empty() && host.front() == '[') {
    const auto close = host.find(']');
    if (close == std::string_view::npos) return fail("invalid IPv6 address");
    const std::string_view after = host.substr(close + 1);
    if (!after.empty() && after.front() != ':') return fail("invalid IPv6 address");
    host = host.substr(0, close + 1);
  } else {
    host = host.substr(0, host.find(':'));
  }
  if (host.empty()) return fail("empty host");
  return {};
}

UpdaterConfig updater_config() {
  UpdaterConfig config;
  config.plugins = config::plugin_settings();
  config.counted_base = std::string(kUpdateServer);

  std::string server = env("TESSARUNE_UPDATE_TEST_SERVER");
  const std::string pubkey = env("TESSARUNE_UPDATE_TEST_PUBKEY");
  const std::string ca_file = env("TESSARUNE_UPDATE_TEST_CA");
  // All three or nothing: a server without its key or authority file leaves the built-in settings
  // in force.
  if (server.empty() || pubkey.empty() || ca_file.empty()) return config;
  while (!server.empty() && server.back() == '/') server.pop_back();
  // Trailing slashes have to be gone by now, because nothing may follow the port here and the path
  // is appended below.
  if (auto usable = loopback_origin(server); !usable) {
    log::warn(kLogTarget, "the test update server {} is ignored: {}", server, usable.error());
    return config;
  }
  std::error_code error;
  // With the error code a missing or unreadable path answers false instead of throwing.
  if (!std::filesystem::is_regular_file(ca_file, error)) {
    log::warn(kLogTarget, "the test update server {} is ignored: its authority {} is not a file",
              server, ca_file);
    return config;
  }
  // Replaces the plugin settings as a whole, so no built-in endpoint or key remains beside the
  // test ones. Nothing in config is changed before the last check has passed.
  config.plugins = {{"updater",
                     {{"endpoints", nlohmann::json::array({server + "/updates/latest.json"})},
                      {"pubkey", pubkey},
                      {"requireSignedVersion", true}}}};
  config.counted_base = server;
  config.ca_file = ca_file;
  return config;
}

// Each level's type is tested before it is used, so malformed settings give false and get_ref
// cannot throw. The endpoint entries themselves are not examined; endpoint_list drops the unusable
// ones.
bool updates_configured(const nlohmann::json& plugins) {
  if (!plugins.is_object()) return false;
  const auto updater = plugins.find("updater");
  if (updater == plugins.end() || !updater->is_object()) return false;
  const auto pubkey = updater->find("pubkey");
  const auto endpoints = updater->find("endpoints");
  if (pubkey == updater->end() || !pubkey->is_string()) return false;
  if (endpoints == updater->end() || !endpoints->is_array() || endpoints->empty()) return false;
  const auto& key = pubkey->get_ref<const std::string&>();
  // A key of nothing but white space counts as missing.
  return key.find_first_not_of(" \t\r\n\f\v") != std::string::npos;
}

UpdateFacility configured_update_facility(const UpdaterConfig& config) {
  const auto updater = config.plugins.find("updater");
  return UpdateFacility(
      updater_settings_from(updater == config.plugins.end() ? nlohmann::json() : *updater,
                            config.ca_file),
      std::string(config::kVersion));
}

// Builds the configuration anew, environment included, so a valid test server counts as configured
// too.
bool updates_configured() { return updates_configured(updater_config().plugins); }

}  // namespace tr::updates
