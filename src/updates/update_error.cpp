/*
 * Puts updater failures into words. download_status_text makes the text of an HTTP status, which
 * travels in an UpdaterError, and update_error_message chooses the user's sentence by the error's
 * kind. Five kinds have a fixed sentence that drops the error's own text; DownloadStatus and Other
 * quote it.
 */
#include "updates/update_error.h"

#include <string_view>

#include "base/text.h"

namespace tr::updates {

namespace {

// An unlisted status gives an empty view, which download_status_text takes as a sign to leave the
// phrase out. The views point at literals, so they outlive the call.
std::string_view reason_phrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return {};
  }
}

}  // namespace

std::string download_status_text(long status) {
  const std::string_view reason = reason_phrase(status);
  // Without this case an unlisted status would leave a trailing space: 418 gives "status: 418",
  // while 404 gives "status: 404 Not Found".
  if (reason.empty()) return format("Download request failed with status: {}", status);
  return format("Download request failed with status: {} {}", status, reason);
}

std::string update_error_message(const UpdaterError& error) {
  using Kind = UpdaterError::Kind;
  switch (error.kind) {
    // An endpoint that answered with an error status or an invalid manifest reads to the user like
    // one that couldn't be reached; the difference remains only in error.text.
    case Kind::NoManifest:
    case Kind::Network: return "Couldn't reach the update server. Try again later.";
    case Kind::Offline: return "Couldn't check: no internet connection. Try again when you're online.";
    case Kind::DownloadPartial:
      return "The download stopped partway. Check your connection and try again.";
    case Kind::Signature:
      return "The update didn't pass its signature check, so it wasn't installed. Try again later.";
    // These two leave the switch for the shared sentence below. With no default label, the
    // compiler can warn when a new kind isn't handled.
    case Kind::DownloadStatus:
    case Kind::Other: break;
  }
  return format("Couldn't update ({}). Try again later.", error.text);
}

}  // namespace tr::updates
