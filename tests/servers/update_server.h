// An update server of our own for the tests: HTTPS (HTTP/1.1 over TLS, OpenSSL) on 127.0.0.1
// with a port of its own and a certificate from a certificate authority made for it at start
// (ca_file() is what a client trusts), one request per connection, answers by path (query
// ignored) and a record of every request. A route can answer, hold the connection without a
// word (for time-outs) or end the body early (for downloads cut off). Unknown paths answer
// 404. Header-only; the routes may change while it serves. Link OpenSSL::SSL.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "servers/test_authority.h"

namespace tr::test {

struct Route {
  enum class Mode { Answer, Stall, CutShort };
  int status = 200;
  std::string reason = "OK";
  std::string body;
  std::string content_type = "application/json";
  Mode mode = Mode::Answer;

  static Route json(std::string body) {
    Route r;
    r.body = std::move(body);
    return r;
  }
  static Route bytes(std::string body) {
    Route r;
    r.body = std::move(body);
    r.content_type = "application/octet-stream";
    return r;
  }
  static Route status_only(int status, std::string reason) {
    Route r;
    r.status = status;
    r.reason = std::move(reason);
    return r;
  }
  static Route stall() {
    Route r;
    r.mode = Mode::Stall;
    return r;
  }
  static Route cut_short(std::string body) {
    Route r = bytes(std::move(body));
    r.mode = Mode::CutShort;
    return r;
  }
};

struct ServedRequest {
  std::string method;
  std::string target;  // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;

  std::string path() const { return target.substr(0, target.find('?')); }
  std::string query() const {
    const auto at = target.find('?');
    return at == std::string::npos ? std::string() : target.substr(at + 1);
  }
  // The first header of that name (compared without ASCII case), or "".
  std::string header(const std::string& name) const {
    for (const auto& [key, value] : headers)
      if (lower(key) == lower(name)) return value;
    return {};
  }
  static std::string lower(std::string text) {
    for (auto& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  }
};

class UpdateServer {
 public:
  UpdateServer() {
    // A client that hangs up must not end the test program while TLS writes to it.
    ::signal(SIGPIPE, SIG_IGN);
    m_tls = SSL_CTX_new(TLS_server_method());
    if (m_tls == nullptr ||
        SSL_CTX_use_certificate_chain_file(m_tls, m_authority.certificate_file().c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tls, m_authority.key_file().c_str(), SSL_FILETYPE_PEM) != 1)
      std::abort();
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listener, 16) != 0)
      std::abort();
    socklen_t length = sizeof address;
    ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    if (::pipe2(m_stop, O_CLOEXEC) != 0) std::abort();
    m_thread = std::thread([this] { accept_loop(); });
  }
  ~UpdateServer() {
    (void)!::write(m_stop[1], "x", 1);
    m_thread.join();
    for (auto& connection : m_connections) connection.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
    SSL_CTX_free(m_tls);
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(m_port); }
  // The authority that issued the server's certificate: the file a client trusts.
  std::string ca_file() const { return m_authority.ca_file(); }
  std::string url(const std::string& path) const { return origin() + path; }
  int port() const { return m_port; }

  void route(const std::string& path, Route answer) {
    std::lock_guard lock(m_mutex);
    m_routes[path] = std::move(answer);
  }

  std::vector<ServedRequest> requests() {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }
  std::vector<ServedRequest> requests_to(const std::string& path) {
    std::vector<ServedRequest> out;
    for (auto& request : requests())
      if (request.path() == path) out.push_back(request);
    return out;
  }

 private:
  // Waits for the descriptor or the stop signal; true when the descriptor is ready.
  bool wait_for(int fd) {
    pollfd watched[2] = {{fd, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
    while (::poll(watched, 2, -1) < 0) {
    }
    return watched[1].revents == 0;
  }

  void accept_loop() {
    while (wait_for(m_listener)) {
      const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      std::lock_guard lock(m_mutex);
      m_connections.emplace_back([this, connection] {
        // A client that stops talking halfway through the handshake doesn't hold the server.
        timeval limit{10, 0};
        ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        SSL* tls = SSL_new(m_tls);
        if (tls != nullptr && SSL_set_fd(tls, connection) == 1 && SSL_accept(tls) == 1) {
          serve(tls, connection);
          SSL_shutdown(tls);  // close_notify: the body ends here, the connection isn't broken
        }
        SSL_free(tls);
        ERR_clear_error();
        ::close(connection);
      });
    }
  }

  static void send_all(SSL* tls, const std::string& data) {
    std::size_t sent = 0;
    while (sent < data.size()) {
      const int n = SSL_write(tls, data.data() + sent, static_cast<int>(data.size() - sent));
      if (n <= 0) return;
      sent += static_cast<std::size_t>(n);
    }
  }

  void serve(SSL* tls, int connection) {
    std::string received;
    char chunk[4096];
    while (received.find("\r\n\r\n") == std::string::npos) {
      if (SSL_pending(tls) == 0 && !wait_for(connection)) return;
      const int n = SSL_read(tls, chunk, sizeof chunk);
      if (n <= 0) return;
      received.append(chunk, static_cast<std::size_t>(n));
    }
    ServedRequest request = parse(received.substr(0, received.find("\r\n\r\n")));
    Route answer = Route::status_only(404, "Not Found");
    {
      std::lock_guard lock(m_mutex);
      m_requests.push_back(request);
      if (auto it = m_routes.find(request.path()); it != m_routes.end()) answer = it->second;
    }
    if (answer.mode == Route::Mode::Stall) {
      wait_for(m_stop[0]);
      return;
    }
    const std::size_t announced =
        answer.body.size() + (answer.mode == Route::Mode::CutShort ? 1000 : 0);
    std::string head = "HTTP/1.1 " + std::to_string(answer.status) + " " + answer.reason + "\r\n";
    if (answer.status != 204 && answer.status != 304) {
      head += "Content-Type: " + answer.content_type + "\r\n";
      head += "Content-Length: " + std::to_string(announced) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    send_all(tls, head + (answer.status == 204 ? std::string() : answer.body));
  }

  static ServedRequest parse(const std::string& head) {
    ServedRequest request;
    std::size_t at = 0;
    bool first = true;
    while (at < head.size()) {
      auto end = head.find("\r\n", at);
      if (end == std::string::npos) end = head.size();
      const std::string line = head.substr(at, end - at);
      at = end + 2;
      if (first) {
        first = false;
        const auto space = line.find(' ');
        request.method = line.substr(0, space);
        const auto second = line.find(' ', space + 1);
        request.target = line.substr(space + 1, second - space - 1);
        continue;
      }
      const auto colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::string value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.erase(0, 1);
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    return request;
  }

  TestAuthority m_authority;
  SSL_CTX* m_tls = nullptr;
  int m_listener = -1;
  int m_port = 0;
  int m_stop[2] = {-1, -1};
  std::mutex m_mutex;
  std::map<std::string, Route> m_routes;
  std::vector<ServedRequest> m_requests;
  std::vector<std::thread> m_connections;
  std::thread m_thread;
};

}  // namespace tr::test
