/*
 * Runs blocking HTTP requests over one reusable libcurl easy handle. The public methods differ
 * only in the method name and body they hand to Impl::perform, which sets the options anew, runs
 * the transfer and lets the callbacks fill a local response. build_http_client comes first: it
 * initialises the library once per process and fixes the time-out and certificate file, while a
 * stop token can be added later and applies from the next request on. An answer such as 404 counts
 * as success; failures are transfers that did not complete or requests that could not be built.
 */
#include <curl/curl.h>

#include <algorithm>
#include <mutex>

#include "base/text.h"
#include "platform/http_client.h"

namespace tr::platform {

namespace {

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// The first call's outcome is kept for the whole process: after a failed start each later client
// fails with the same text, and nothing is tried again.
Status global_init() {
  static std::once_flag once;
  static CURLcode code = CURLE_OK;
  std::call_once(once, [] { code = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (code != CURLE_OK) return fail(curl_easy_strerror(code));
  return {};
}

// libcurl's write callbacks: they must not throw, so a failed append stops the transfer.
size_t collect_body(char* data, size_t size, size_t count, void* user) {
  try {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
  } catch (...) {
    return 0;
  }
}

size_t collect_header(char* data, size_t size, size_t count, void* user) {
  try {
    auto* headers = static_cast<HttpHeaders*>(user);
    std::string_view line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    // A new status line starts a new response (after a redirect or an interim answer).
    if (starts_with(line, "HTTP/")) {
      // After a 302 followed by a 200, the list holds the headers of the 200 alone.
      headers->clear();
    } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
      // Splits at the first colon only, so "X-Time: 10:30" keeps the value "10:30".
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      headers->emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    // libcurl takes any other count as an error, so lines without a colon, such as the blank one
    // that ends the headers, are acknowledged too.
    return size * count;
  } catch (...) {
    return 0;
  }
}

// Progress callback: a non-zero answer makes libcurl end the transfer.
int stop_requested(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

}  // namespace

struct HttpClient::Impl {
  EasyHandle curl;
  long timeout_ms = 1;
  std::stop_token stop;  // none: never stopped early
  std::string ca_file;  // empty: the system's authorities
  // A member rather than a local, since the handle keeps this address after perform returns.
  char error[CURL_ERROR_SIZE] = {};

  Result<HttpResponse> perform(const char* method, std::string_view url,
                               const std::string_view* body, std::string_view content_type,
                               const HttpHeaders& extra) {
    CURL* handle = curl.get();
    // Drops the previous request's options, so a DELETE leaves no method name behind for the next
    // GET, yet keeps open connections for reuse.
    curl_easy_reset(handle);
    error[0] = '\0';
    const std::string url_text(url);
    const std::string agent(kUserAgent);
    HttpResponse response;

    curl_easy_setopt(handle, CURLOPT_URL, url_text.c_str());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, timeout_ms);
    // Keeps libcurl from using signals for its time-outs, which would be unsound in a program with
    // several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca_file.empty()) {
      curl_easy_setopt(handle, CURLOPT_CAINFO, ca_file.c_str());
      // Clears libcurl's built-in certificate folder, which would otherwise be trusted alongside
      // the given file.
      curl_easy_setopt(handle, CURLOPT_CAPATH, nullptr);
    }
    // No CURLOPT_PROXY: libcurl then follows http_proxy, https_proxy and no_proxy.
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collect_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collect_header);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response.headers);
    // A default token can never be stopped, so the callback is left out; NOPROGRESS must be 0 for
    // libcurl to call it.
    if (stop.stop_possible()) {
      curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, stop_requested);
      curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stop);
      curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    }

    HeaderList headers;
    auto add_header = [&headers](const std::string& line) {
      // Appending keeps the list's head; on failure the list is left as it was.
      curl_slist* head = curl_slist_append(headers.get(), line.c_str());
      if (head == nullptr) return false;
      (void)headers.release();
      // Appending to a non-empty list returns the same head, so without the release above, reset
      // would free the list it had just taken.
      headers.reset(head);
      return true;
    };
    bool headers_ok = true;
    if (body != nullptr) {
      // Set for PUT as well: it makes libcurl send the body, and CURLOPT_CUSTOMREQUEST below then
      // replaces the method name.
      curl_easy_setopt(handle, CURLOPT_POST, 1L);
      // Never a null pointer here: libcurl would then read the body from standard input.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body->empty() ? "" : body->data());
      // The body may contain zero bytes and has no terminator, so its length is stated; libcurl
      // reads the caller's memory without copying it.
      curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
      // The empty "Expect:" removes a header libcurl may add for larger bodies, which would have
      // it wait for an interim answer before sending.
      headers_ok = add_header(tr::format("Content-Type: {}", content_type)) && add_header("Expect:");
    }
    for (const auto& [name, value] : extra)
      headers_ok = headers_ok && add_header(name + ": " + value);
    if (!headers_ok) return fail("out of memory while building the request");
    if (headers) curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    if (method != nullptr) curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method);

    const CURLcode code = curl_easy_perform(handle);
    // The list is freed on return, so the handle must not keep pointing at it.
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, nullptr);
    if (code == CURLE_ABORTED_BY_CALLBACK && stop.stop_requested()) return fail(kHttpStopped);
    // The buffer's text is more specific than the code's; it was emptied before the request, so no
    // earlier message can show up here.
    if (code != CURLE_OK) return fail(error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
  }
};

std::optional<std::string> HttpResponse::header(std::string_view name) const {
  const std::string wanted = ascii_lower(name);
  for (const auto& [key, value] : headers)
    if (ascii_lower(key) == wanted) return value;
  return std::nullopt;
}

HttpClient::HttpClient(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
// A moved-from client has no Impl left: it may be assigned to or destroyed, but not used for
// requests.
HttpClient::HttpClient(HttpClient&&) noexcept = default;
HttpClient& HttpClient::operator=(HttpClient&&) noexcept = default;
HttpClient::~HttpClient() = default;

Result<HttpResponse> HttpClient::get(std::string_view url, const HttpHeaders& headers) {
  return m_impl->perform(nullptr, url, nullptr, {}, headers);
}

Result<HttpResponse> HttpClient::post(std::string_view url, std::string_view body,
                                      std::string_view content_type, const HttpHeaders& headers) {
  return m_impl->perform(nullptr, url, &body, content_type, headers);
}

Result<HttpResponse> HttpClient::put(std::string_view url, std::string_view body,
                                     std::string_view content_type, const HttpHeaders& headers) {
  return m_impl->perform("PUT", url, &body, content_type, headers);
}

Result<HttpResponse> HttpClient::del(std::string_view url, const HttpHeaders& headers) {
  return m_impl->perform("DELETE", url, nullptr, {}, headers);
}

void HttpClient::stop_on(std::stop_token stop) { m_impl->stop = std::move(stop); }

Result<HttpClient> build_http_client(std::chrono::nanoseconds timeout, const std::string& ca_file) {
  if (auto ready = global_init(); !ready) return fail(ready.error());
  EasyHandle curl(curl_easy_init());
  if (!curl) return fail("couldn't start the HTTP library");
  auto impl = std::make_unique<HttpClient::Impl>();
  impl->curl = std::move(curl);
  impl->ca_file = ca_file;
  // Whole milliseconds, rounded up; libcurl reads 0 as "no time-out", so at least 1 ms.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
  // 1.5 ms becomes 2, and zero or a negative time-out becomes 1; the upper bound fits a 32-bit
  // long.
  impl->timeout_ms = static_cast<long>(std::clamp<std::int64_t>(ms, 1, 0x7fffffff));
  return HttpClient(std::move(impl));
}

}  // namespace tr::platform
