/*
 * Turns fixed constants into the updater's JSON settings and the text of the content security
 * policy. Only the policy depends on input: it takes the script hashes from the asset table it is
 * given.
 */
#include "config/app_config.h"

#include <array>

#include "base/text.h"

namespace tr::config {
namespace {

// A minisign public-key file (a comment line and the Ed25519 key line), base64 encoded.
constexpr std::string_view kUpdatePublicKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkNENUY4REFFOEU1OTA0MQpSV1JCa09YbzJ2"
    "alZiSW5IaytHUVN2Y0JDSjFyRUV2dXZqdU9ZVXkrekJnV242MC9KbUJpY3BibAo=";
constexpr std::string_view kUpdateEndpoint = "https://tessarune.app/updates/latest.json";

constexpr std::array<std::string_view, 8> kPages = {
    "/overlay.html", "/toast.html",  "/editor.html", "/settings.html",
    "/welcome.html", "/sync.html",   "/scroll.html", "/burst.html",
};

}  // namespace

// The explicit array keeps the single endpoint a list.
nlohmann::json updater_settings() {
  return {
      {"endpoints", nlohmann::json::array({kUpdateEndpoint})},
      {"pubkey", kUpdatePublicKey},
      {"requireSignedVersion", true},
  };
}

nlohmann::json plugin_settings() { return {{"updater", updater_settings()}}; }

std::string configured_content_security_policy() {
  return tr::format(
      "default-src 'self'; connect-src 'self' ipc: {}; img-src 'self' data: blob: asset: {}; "
      "style-src 'self' 'unsafe-inline'; font-src 'self'",
      kCommandOrigin, kFileOrigin);
}

std::string content_security_policy(const AssetTable& table) {
  std::string policy = configured_content_security_policy() + "; script-src 'self'";
  // The hashes join whichever directive comes last, so script-src must still be at the end here.
  // Hashes A and B give "script-src 'self' A B"; they are added as they stand, so each must
  // already carry its single quotes.
  for (std::size_t i = 0; i < table.script_hash_count; ++i) {
    policy += ' ';
    policy += table.script_hashes[i];
  }
  return policy + "; object-src 'none'; base-uri 'none'; form-action 'none'";
}

std::optional<std::span<const std::string_view>> inline_script_hashes(std::string_view page_path) {
  // The match is exact: "/toast.html" gives an empty list, while "toast.html" or "/toast.html?a=1"
  // gives none.
  for (auto page : kPages)
    if (page == page_path) return std::span<const std::string_view>();
  return std::nullopt;
}

}  // namespace tr::config
