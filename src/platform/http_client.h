// An HTTP(S) client for one caller: User-Agent "Tessarune/0.8.0", one overall time-out per
// request, the proxy from the environment, TLS verified (against the system's authorities, or
// only those of a given file). One thread at a time per client;
// build one for each piece of work. Transport failures are answered as the library's text.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

namespace tr::platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // of the final response, names as the server sent them
  std::string body;     // raw bytes

  // The first header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
};

class HttpClient {
 public:
  HttpClient(HttpClient&&) noexcept;
  HttpClient& operator=(HttpClient&&) noexcept;
  ~HttpClient();

  Result<HttpResponse> get(std::string_view url, const HttpHeaders& headers = {});
  // The body is sent as is (binary safe) with the given Content-Type.
  Result<HttpResponse> post(std::string_view url, std::string_view body,
                            std::string_view content_type, const HttpHeaders& headers = {});
  Result<HttpResponse> put(std::string_view url, std::string_view body,
                           std::string_view content_type, const HttpHeaders& headers = {});
  Result<HttpResponse> del(std::string_view url, const HttpHeaders& headers = {});

  // A request under way ends within a fraction of a second once `stop` is requested (the
  // program quitting), failing with kHttpStopped.
  void stop_on(std::stop_token stop);

  struct Impl;

 private:
  explicit HttpClient(std::unique_ptr<Impl> impl);
  friend Result<HttpClient> build_http_client(std::chrono::nanoseconds timeout,
                                              const std::string& ca_file);

  std::unique_ptr<Impl> m_impl;
};

inline constexpr std::string_view kUserAgent = "Tessarune/0.8.0";
inline constexpr const char* kHttpStopped = "the request was stopped because Tessarune is quitting";

// A new client whose every request (connect, send and receive together) must finish within
// the time-out. A `ca_file` (PEM certificates) makes its authorities the only ones trusted;
// empty, the system's are.
Result<HttpClient> build_http_client(std::chrono::nanoseconds timeout,
                                     const std::string& ca_file = {});

}  // namespace tr::platform
