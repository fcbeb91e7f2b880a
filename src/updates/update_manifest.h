// The update server's manifest and the update description read from it. Pure functions; any
// thread; an answer that is not a valid manifest fails with the reason.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/http_client.h"

namespace tr::updates {

// The manifest entry of this build: the program's single executable for 64-bit Linux.
inline constexpr std::string_view kUpdatePlatformKey = "linux-x86_64";

// One offered update. The program reads its version and sets its download time-out; the rest
// passes to the download untouched.
struct UpdateDescription {
  std::string version;
  std::string url;
  std::string signature;  // base64 text of a minisign signature file
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  platform::HttpHeaders headers;  // of the download request
  std::chrono::milliseconds download_timeout{std::chrono::seconds(30)};
};

// Reads a manifest answer: {"version", "notes"?, "pub_date"?, "platforms"?: {"linux-x86_64":
// {"url", "signature"}}} or, without "platforms", "url" and "signature" at the top level.
// Answers none when the version is not newer than `current_version`.
Result<std::optional<UpdateDescription>> read_update_manifest(std::string_view body,
                                                              std::string_view current_version);

}  // namespace tr::updates
