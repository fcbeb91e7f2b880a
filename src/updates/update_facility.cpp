/*
 * Asks endpoints for a manifest and fetches the offered executable, handing its bytes on only
 * after verify accepts them. check fills in each address, sends the request and has
 * read_update_manifest read the answer; the description it returns supplies download with address,
 * headers, time-out and signature. Transport failures are sorted into kinds by their wording. Each
 * endpoint request and each download builds its own client from the stored settings and stop
 * token, so stop_on must be called before the work it is meant to end.
 */
#include "updates/update_facility.h"

#include <utility>

#include "base/text.h"
#include "platform/http_client.h"
#include "updates/minisign.h"

namespace tr::updates {

namespace {

using Kind = UpdaterError::Kind;

tl::unexpected<UpdaterError> failure(Kind kind, std::string text) {
  return tl::unexpected<UpdaterError>(UpdaterError{kind, std::move(text)});
}

bool contains(std::string_view text, std::string_view part) {
  return ascii_lower(text).find(ascii_lower(part)) != std::string::npos;
}

// The HTTP client answers the transport library's text; its wording tells the cases apart.
Kind transport_failure_kind(std::string_view text) {
  // These wordings come first, so a text matching both lists counts as Offline: "Operation timed
  // out after 30000 milliseconds with 5 out of 9 bytes received" is a time-out although part of
  // the body came. A wording in neither list falls through to Network.
  for (std::string_view offline : {"timed out", "timeout was reached", "could not resolve",
                                   "couldn't resolve", "failed to connect", "couldn't connect",
                                   "connection refused", "network is unreachable"})
    if (contains(text, offline)) return Kind::Offline;
  for (std::string_view partial : {"transfer closed with", "partial file", "end of response with"})
    if (contains(text, partial)) return Kind::DownloadPartial;
  return Kind::Network;
}

// A manifest cut short must not show the user the sentence about a download that stopped partway,
// so that kind becomes Network during a check.
Kind check_transport_kind(std::string_view text) {
  const Kind kind = transport_failure_kind(text);
  return kind == Kind::DownloadPartial ? Kind::Network : kind;
}

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a value that itself contained the pattern
  // could not make the loop endless.
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// HTTP header names ignore case, so "accept" counts as "Accept".
bool names_header(const platform::HttpHeaders& headers, std::string_view name) {
  for (const auto& [key, value] : headers)
    if (ascii_lower(key) == ascii_lower(name)) return true;
  return false;
}

}  // namespace

UpdaterSettings updater_settings_from(const nlohmann::json& updater, std::string ca_file) {
  UpdaterSettings settings;
  settings.ca_file = std::move(ca_file);
  // Missing or wrongly typed entries don't fail here; they keep the defaults, an empty key and no
  // signed-version rule. The authority file is set before this return, so it holds in either case.
  if (!updater.is_object()) return settings;
  if (auto key = updater.find("pubkey"); key != updater.end() && key->is_string())
    settings.pubkey = key->get<std::string>();
  if (auto required = updater.find("requireSignedVersion");
      required != updater.end() && required->is_boolean())
    settings.require_signed_version = required->get<bool>();
  return settings;
}

std::string fill_update_placeholders(std::string url, std::string_view current_version) {
  const std::pair<std::string_view, std::string_view> values[] = {
      {"target", kUpdateTarget},
      {"arch", kUpdateArch},
      {"current_version", current_version},
      {"bundle_type", kUpdateBundleType},
  };
  for (const auto& [name, value] : values) {
    replace_all(url, "{{" + std::string(name) + "}}", value);
    // Percent escapes may use either case of hex digit, and each end is tried separately, so
    // %7B%7Barch%7d%7d also becomes x86_64. The braces must be all escaped or all literal.
    for (std::string_view open : {"%7B%7B", "%7b%7b"})
      for (std::string_view close : {"%7D%7D", "%7d%7d"})
        replace_all(url, std::string(open) + std::string(name) + std::string(close), value);
  }
  return url;
}

UpdateFacility::UpdateFacility(UpdaterSettings settings, std::string current_version)
    : m_settings(std::move(settings)), m_current_version(std::move(current_version)) {}

UpdaterResult<std::optional<UpdateDescription>> UpdateFacility::check(
    const std::vector<std::string>& endpoints, std::chrono::milliseconds timeout) const {
  if (endpoints.empty()) return failure(Kind::Other, "no update endpoint is configured");
  for (const auto& endpoint : endpoints) {
    if (!starts_with(ascii_lower(endpoint), "https://"))
      return failure(Kind::Other, format("the update address {} doesn't use HTTPS", endpoint));
  }

  // Holds the latest endpoint's failure, overwriting earlier ones, so when none succeeds only the
  // last is reported. The list isn't empty here, so this first text is always replaced or left
  // unused.
  UpdaterError last{Kind::NoManifest, "no update endpoint was asked"};
  for (const auto& endpoint : endpoints) {
    const std::string url = fill_update_placeholders(endpoint, m_current_version);
    auto client = platform::build_http_client(timeout, m_settings.ca_file);
    // Ends the whole check instead of moving on: the client is built from the same time-out and
    // authority file for every endpoint.
    if (!client) return failure(Kind::Network, client.error());
    client->stop_on(m_stop);
    auto response = client->get(url, {{"Accept", "application/json"},
                                      {"User-Agent", std::string(kUpdaterUserAgent)}});
    if (!response) {
      last = {check_transport_kind(response.error()), response.error()};
      continue;
    }
    // Must come before the manifest is read: 204 lies within 2xx but has no body, and an empty
    // body would fail as not being JSON.
    if (response->status == 204) return std::optional<UpdateDescription>();
    if (response->status < 200 || response->status > 299) {
      last = {Kind::NoManifest,
              format("no endpoint gave a valid update manifest ({} answered {})", url,
                     response->status)};
      continue;
    }
    auto update = read_update_manifest(response->body, m_current_version);
    if (!update) {
      last = {Kind::NoManifest,
              format("no endpoint gave a valid update manifest ({}: {})", url, update.error())};
      continue;
    }
    // May hold no update: a valid manifest whose version isn't newer also ends the search, and
    // later endpoints aren't asked.
    return std::move(*update);
  }
  return tl::unexpected<UpdaterError>(std::move(last));
}

UpdaterResult<std::string> UpdateFacility::download(const UpdateDescription& update) const {
  auto client = platform::build_http_client(update.download_timeout, m_settings.ca_file);
  if (!client) return failure(Kind::Network, client.error());
  client->stop_on(m_stop);
  platform::HttpHeaders headers = update.headers;
  // An Accept header that came with the update takes precedence over the default; the User-Agent
  // is added in either case.
  if (!names_header(headers, "Accept")) headers.emplace_back("Accept", "application/octet-stream");
  headers.emplace_back("User-Agent", std::string(kUpdaterUserAgent));
  auto response = client->get(update.url, headers);
  if (!response) return failure(transport_failure_kind(response.error()), response.error());
  // Tested before the signature, so that an error page is reported by its status and not as a
  // failed signature.
  if (response->status < 200 || response->status > 299)
    return failure(Kind::DownloadStatus, download_status_text(response->status));
  if (auto verified = verify(update, response->body); !verified)
    return tl::unexpected<UpdaterError>(std::move(verified.error()));
  return std::move(response->body);
}

UpdaterResult<void> UpdateFacility::verify(const UpdateDescription& update,
                                           std::string_view bytes) const {
  auto key = read_minisign_public_key(m_settings.pubkey);
  // An unreadable key is a fault of the settings, not of the downloaded bytes, hence Other and not
  // Signature.
  if (!key) return failure(Kind::Other, format("the update public key is not valid: {}", key.error()));
  auto comment = verify_minisign(*key, update.signature, bytes);
  if (!comment) return failure(Kind::Signature, comment.error().text);
  if (!m_settings.require_signed_version) return {};
  // The version is read from the comment that verify_minisign answered, so this rule is reached
  // only once the signature has passed.
  const auto version = signed_version(*comment);
  if (!version)
    return failure(Kind::Other,
                   "The update signature does not specify the version it was signed for, which "
                   "`requireSignedVersion` requires. Re-sign and re-publish this release, or "
                   "disable `requireSignedVersion`.");
  // Compared as written, not by version order: "1.2.0" and "1.2.0+5" don't match.
  if (*version != update.version)
    return failure(Kind::Other,
                   format("The update was signed for version {} but the update endpoint "
                          "announced version {}. The endpoint response may have been tampered "
                          "with to force installing a different release.",
                          *version, update.version));
  return {};
}

}  // namespace tr::updates
