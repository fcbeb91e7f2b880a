// A TCP listener on 127.0.0.1 that counts the connections made to it: proof that nothing was
// fetched from "outside". Any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace tr::test {

// Listens on a loopback port from construction on, while a thread of its own takes connections one
// at a time, notes the start of what each sends and closes it without an answer. The count is
// atomic and the text is kept under the mutex, so both can be read meanwhile.
class RemoteProbe {
 public:
  RemoteProbe() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_fd, 16);
    // The port was left 0 for bind, so the system picked a free one, read back here.
    socklen_t len = sizeof addr;
    ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] {
      while (!m_stop) {
        pollfd p{m_fd, POLLIN, 0};
        // The 50 ms limit lets the loop notice m_stop when nobody connects.
        if (::poll(&p, 1, 50) <= 0) continue;
        int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (c >= 0) {
          char buf[512];
          pollfd q{c, POLLIN, 0};
          // A client silent for 500 ms still counts, with an empty text.
          ssize_t n = ::poll(&q, 1, 500) > 0 ? ::read(c, buf, sizeof buf - 1) : 0;
          {
            std::lock_guard lock(m_mutex);
            m_requests += std::string(buf, n > 0 ? static_cast<size_t>(n) : 0).substr(0, 80) + "\n";
          }
          // Counted after its text is stored, so whoever sees the count finds the text too.
          ++m_connections;
          ::close(c);
        }
      }
    });
  }
  ~RemoteProbe() {
    m_stop = true;
    m_thread.join();
    ::close(m_fd);
  }
  int port() const { return m_port; }
  int connections() const { return m_connections; }
  // The start of each request received, one per line.
  std::string requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
  }

 private:
  int m_fd = -1;
  int m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_connections{0};
  mutable std::mutex m_mutex;
  std::string m_requests;
  std::thread m_thread;
};

}  // namespace tr::test
