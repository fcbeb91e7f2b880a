// Failures of the updater facility and the one sentence the user sees for each. Pure
// functions; any thread.
#pragma once

#include <string>

namespace tr::updates {

struct UpdaterError {
  enum class Kind {
    NoManifest,       // no endpoint gave a valid manifest
    Offline,          // a connection that failed or timed out (check or download)
    Network,          // any other failure of the HTTP client
    DownloadStatus,   // the download was answered outside 2xx
    DownloadPartial,  // the download's connection ended before the whole body arrived
    Signature,        // the signature did not verify, is not base64, or is not text
    Other,            // everything else: the signed-version rule, set-up, installation
  };
  Kind kind = Kind::Other;
  std::string text;  // the facility's own text, for the log and the "Other" sentence
};

// "Couldn't reach the update server. Try again later." and the other sentences, by kind. A
// download answered with an HTTP status is reported as that status ("Couldn't update
// (Download request failed with status: 404 Not Found). Try again later."), not as a
// download that stopped partway.
std::string update_error_message(const UpdaterError& error);

// The facility's text for a download answered outside 2xx, e.g. "Download request failed with
// status: 404 Not Found".
std::string download_status_text(long status);

}  // namespace tr::updates
