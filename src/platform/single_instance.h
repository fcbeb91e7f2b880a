// One running program per user: the first start holds a per-user lock and listens for the
// command lines of later starts, which hand theirs over and end. acquire/hand_over may be
// called from any thread; the hand-over handler runs on the listener's own thread. Failures
// are answered as values; bad or foreign messages are logged and dropped.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tr::platform {

// What a later start hands over: its full argument list (program path first) and its
// working folder.
struct HandOver {
  std::vector<std::string> argv;
  std::string cwd;
  bool operator==(const HandOver&) const = default;
};

// Size limits of a hand-over message; anything larger is refused.
inline constexpr std::size_t kMaxHandOverBytes = 1 << 20;
inline constexpr std::size_t kMaxHandOverArgs = 4096;

class SingleInstance {
 public:
  using Handler = std::function<void(std::vector<std::string> argv, std::string cwd)>;

  // Takes the per-user lock named after app_id. Either this process is the first (it then
  // holds the lock and a listening socket) or another process of the same user runs.
  static Result<SingleInstance> acquire(std::string_view app_id);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  // Stops the listener, removes the socket and releases the lock.
  ~SingleInstance();

  bool is_first() const;

  // First process only, once: starts the listener thread, which calls the handler for each
  // hand-over it accepts. Hand-overs sent before this call wait in the socket's queue.
  Status listen(Handler handler);

  // Later process only: sends the hand-over to the running process and answers once that
  // process has confirmed receipt.
  Status hand_over(const std::vector<std::string>& argv, const std::string& cwd) const;

  struct Impl;

 private:
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m_impl;
};

// The message body of a hand-over (without its length prefix), and its strict reader: nothing
// when the bytes are not exactly one well-formed message within the limits.
std::string encode_hand_over(const HandOver& message);
std::optional<HandOver> decode_hand_over(std::string_view payload);

// The effective uid of the process at the other end of a connected Unix socket, or nothing.
std::optional<std::uint32_t> socket_peer_uid(int socket_fd);
// Only the same user may hand over a command line.
bool peer_uid_allowed(std::uint32_t peer_uid, std::uint32_t own_uid);

}  // namespace tr::platform
