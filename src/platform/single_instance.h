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

  // The folder of the lock and the socket: $XDG_RUNTIME_DIR, or the private fallback when that
  // is not a usable folder (see choose_runtime_folders).
  const std::filesystem::path& folder() const;

  // First process only, once: starts the listener thread, which calls the handler for each
  // hand-over it accepts. Hand-overs sent before this call wait in the socket's queue. Each
  // connection has two seconds of its own to deliver its message, served alongside the others.
  Status listen(Handler handler);

  // Later process only: sends the hand-over to the running process and answers once that
  // process has confirmed receipt; fails when it has not within five seconds (the running
  // process then drops the message rather than act on it late).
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

// What lstat (or stat) tells about a folder: enough to judge whose it is and who may enter.
struct FolderFacts {
  bool is_folder = false;
  bool is_link = false;
  std::uint32_t owner = 0;
  std::uint32_t mode = 0;  // the permission bits
};

// Where the lock and the socket live. `folder` is $XDG_RUNTIME_DIR when it names an existing
// folder of this user (`runtime_facts`, read with stat, is nothing when it does not exist);
// otherwise the private fallback `<tmp>/tessarune-<uid>`, <tmp> being $TMPDIR when that is an
// absolute path, else /tmp. The fallback is named even when the runtime folder is chosen: a
// missing runtime folder may appear while a program that fell back runs (its web engine
// creates it), and a later start must still find that program there.
struct RuntimeFolders {
  std::filesystem::path folder;
  std::filesystem::path fallback;
};
RuntimeFolders choose_runtime_folders(const char* xdg_runtime_dir,
                                      const std::optional<FolderFacts>& runtime_facts,
                                      const char* tmpdir, std::uint32_t uid);

// Whether the fallback folder, as lstat sees it, is private to the user: a real folder (not a
// link), owned by them, open to nobody else (mode 0700).
bool is_private_folder(const FolderFacts& facts, std::uint32_t uid);

// The effective uid of the process at the other end of a connected Unix socket, or nothing.
std::optional<std::uint32_t> socket_peer_uid(int socket_fd);
// Only the same user may hand over a command line.
bool peer_uid_allowed(std::uint32_t peer_uid, std::uint32_t own_uid);

}  // namespace tr::platform
