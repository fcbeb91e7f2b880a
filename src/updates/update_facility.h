// The updater facility: asks update endpoints for a manifest, downloads an offered executable
// and verifies its minisign signature against the trusted key, with the signed version
// required when the settings ask. Blocking (network); any thread; one facility per piece of
// work. Every failure is an UpdaterError.
#pragma once

#include <chrono>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "updates/update_error.h"
#include "updates/update_manifest.h"

namespace tr::updates {

// The facility's own User-Agent text (the program's requests send "Tessarune/0.8.0").
inline constexpr std::string_view kUpdaterUserAgent = "tessarune-updater/0.8.0";

// What the facility puts for the placeholders of an endpoint address.
inline constexpr std::string_view kUpdateTarget = "linux";
inline constexpr std::string_view kUpdateArch = "x86_64";
inline constexpr std::string_view kUpdateBundleType = "bin";  // the single executable

struct UpdaterSettings {
  std::string pubkey;  // base64 text of a minisign public-key file
  bool require_signed_version = false;
  std::string ca_file;  // when set, the only authorities trusted (a test server's)
};

// The facility's settings out of the configuration's "updater" object.
UpdaterSettings updater_settings_from(const nlohmann::json& updater, std::string ca_file);

// Fills {{target}}, {{arch}}, {{current_version}} and {{bundle_type}}, written literally or
// percent-encoded (%7B%7B...%7D%7D).
std::string fill_update_placeholders(std::string url, std::string_view current_version);

template <class T>
using UpdaterResult = tl::expected<T, UpdaterError>;

class UpdateFacility {
 public:
  UpdateFacility(UpdaterSettings settings, std::string current_version);

  // Asks each endpoint in turn until one answers 204 (no update) or 2xx with a valid manifest;
  // a failed request, another status or an invalid manifest moves on to the next. Fails at
  // once, asking nobody, when an endpoint is not HTTPS.
  UpdaterResult<std::optional<UpdateDescription>> check(const std::vector<std::string>& endpoints,
                                                        std::chrono::milliseconds timeout) const;

  // Downloads the update's executable within its time-out and verifies it; answers the bytes.
  UpdaterResult<std::string> download(const UpdateDescription& update) const;

  // The signature check: the bytes against the update's signature and the trusted key, and,
  // when required, the signed version against the offered one.
  UpdaterResult<void> verify(const UpdateDescription& update, std::string_view bytes) const;

  // Checks and downloads end early, failing, once `stop` is requested (the program quitting).
  void stop_on(std::stop_token stop) { m_stop = std::move(stop); }

 private:
  UpdaterSettings m_settings;
  std::string m_current_version;
  std::stop_token m_stop;
};

}  // namespace tr::updates
