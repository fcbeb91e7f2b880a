#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/single_instance.h"

namespace tr::platform {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kLogTarget = "tessarune_lib::single_instance";
constexpr int kListenBacklog = 16;
// Each connected peer must have sent its whole message within this of being accepted; peers
// are served side by side, so a silent or slow one delays nobody else.
constexpr auto kServeTimeout = std::chrono::seconds(2);
// Peers served at once; beyond this, later ones wait in the socket's queue.
constexpr std::size_t kMaxPeers = 32;
// A later start gives the running process this long, from connecting to its confirmation.
constexpr auto kHandOverTimeout = std::chrono::seconds(5);
// A socket not there yet, or refusing, may belong to a first process still binding it.
constexpr auto kBindingGrace = std::chrono::seconds(1);
constexpr auto kConnectPause = std::chrono::milliseconds(50);

// Waits until the descriptor is ready for `events` (or has failed or hung up, which the next
// call reports); false once the deadline has passed.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd watched{fd, events, 0};
    const int rc = ::poll(&watched, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

// Sends every byte on a non-blocking socket before the deadline (never raising SIGPIPE);
// answers 0, ETIMEDOUT, or the failure's errno.
int send_all_by(int fd, const void* data, std::size_t size, Clock::time_point deadline) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return ETIMEDOUT;
      continue;
    }
    if (n < 0) return errno;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
}

// One byte from a non-blocking socket before the deadline; nothing on a time-out, the end of
// the stream or an error.
std::optional<unsigned char> read_byte_by(int fd, Clock::time_point deadline) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(fd, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLIN, deadline)) return std::nullopt;
      continue;
    }
    return std::nullopt;
  }
}

void put_u32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

std::uint32_t get_u32(const unsigned char* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

// Reads a length-prefixed string from the payload at `at`; false when it runs past the end.
bool take_string(std::string_view payload, std::size_t& at, std::string& out) {
  if (payload.size() - at < 4) return false;
  const std::uint32_t length = get_u32(reinterpret_cast<const unsigned char*>(payload.data() + at));
  at += 4;
  if (payload.size() - at < length) return false;
  out.assign(payload.substr(at, length));
  at += length;
  return true;
}

Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string& text = path.native();
  if (text.size() >= sizeof address.sun_path)
    return fail(tr::format("the socket path {} is too long", text));
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return address;
}

// What stat (through links) or lstat says about a path; nothing when it cannot be read.
std::optional<FolderFacts> folder_facts(const char* path, bool through_links) {
  struct stat info {};
  if ((through_links ? ::stat(path, &info) : ::lstat(path, &info)) != 0) return std::nullopt;
  return FolderFacts{S_ISDIR(info.st_mode), S_ISLNK(info.st_mode),
                     static_cast<std::uint32_t>(info.st_uid),
                     static_cast<std::uint32_t>(info.st_mode & 0777)};
}

// Creates the fallback folder when it is missing and makes sure it is ours and closed to
// others: never a link or a folder someone else made in a shared /tmp.
Status prepare_fallback(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(tr::format("couldn't create {}: {}", folder.string(), errno_text(errno)));
  const auto facts = folder_facts(folder.c_str(), false);
  if (!facts) return fail(tr::format("couldn't read {}: {}", folder.string(), errno_text(errno)));
  if (!is_private_folder(*facts, static_cast<std::uint32_t>(::geteuid())))
    return fail(tr::format("{} is not a private folder of this user", folder.string()));
  return {};
}

std::string lock_name(std::string_view app_id) { return std::string(app_id) + ".lock"; }
std::string socket_name(std::string_view app_id) { return std::string(app_id) + ".sock"; }

// Whether a process holds the lock in the fallback folder: it started while the runtime folder
// was missing and runs there still. The probe takes a shared lock for a moment, which a holder
// of the exclusive lock refuses.
bool runs_in_fallback(const std::filesystem::path& fallback, std::string_view app_id) {
  const auto facts = folder_facts(fallback.c_str(), false);
  if (!facts || !is_private_folder(*facts, static_cast<std::uint32_t>(::geteuid()))) return false;
  UniqueFd lock(::open((fallback / lock_name(app_id)).c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW));
  if (!lock) return false;
  int rc = 0;
  while ((rc = ::flock(lock.get(), LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  return rc != 0 && errno == EWOULDBLOCK;
}

// Connects to the running process's socket before the deadline, retrying while it may still be
// binding (for a second at most) or while its queue is full.
Result<UniqueFd> connect_to(const std::filesystem::path& path, Clock::time_point deadline) {
  auto address = socket_address(path);
  if (!address) return fail(address.error());
  const auto binding_until = std::min(deadline, Clock::now() + kBindingGrace);
  for (;;) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return fail(errno_text(errno));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0)
      return fd;
    const int error = errno;
    const auto next_try = Clock::now() + kConnectPause;
    const bool not_bound_yet = error == ENOENT || error == ECONNREFUSED;
    const bool queue_full = error == EAGAIN || error == EINTR;
    if ((not_bound_yet && next_try <= binding_until) || (queue_full && next_try <= deadline)) {
      std::this_thread::sleep_for(kConnectPause);
      continue;
    }
    return fail(errno_text(queue_full ? ETIMEDOUT : error));
  }
}

// One accepted connection, read as its bytes arrive until its own deadline.
struct Peer {
  UniqueFd fd;
  Clock::time_point deadline;
  unsigned char prefix[4] = {};
  std::size_t prefix_read = 0;
  std::string payload;  // sized once the prefix is complete
  std::size_t payload_read = 0;
  bool done = false;
};

enum class Progress { Waiting, Complete, Dropped };

// Reads what has arrived without waiting; a peer that ends early or announces too much is
// dropped with a log line.
Progress read_available(Peer& peer) {
  for (;;) {
    const bool in_prefix = peer.prefix_read < sizeof peer.prefix;
    if (!in_prefix && peer.payload_read == peer.payload.size()) return Progress::Complete;
    void* into = in_prefix ? static_cast<void*>(peer.prefix + peer.prefix_read)
                           : static_cast<void*>(peer.payload.data() + peer.payload_read);
    const std::size_t wanted = in_prefix ? sizeof peer.prefix - peer.prefix_read
                                         : peer.payload.size() - peer.payload_read;
    const ssize_t n = ::read(peer.fd.get(), into, wanted);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return Progress::Waiting;
    if (n <= 0) {
      log::warn(kLogTarget, "single instance: dropped an incomplete hand-over");
      return Progress::Dropped;
    }
    if (!in_prefix) {
      peer.payload_read += static_cast<std::size_t>(n);
      continue;
    }
    peer.prefix_read += static_cast<std::size_t>(n);
    if (peer.prefix_read < sizeof peer.prefix) continue;
    const std::uint32_t length = get_u32(peer.prefix);
    if (length > kMaxHandOverBytes) {
      log::warn(kLogTarget, "single instance: dropped a hand-over of {} bytes", length);
      return Progress::Dropped;
    }
    peer.payload.resize(length);
  }
}

// Whether the peer has closed its end entirely: a later start that gave up waiting.
bool peer_gone(int fd) {
  pollfd watched{fd, 0, 0};
  while (::poll(&watched, 1, 0) < 0 && errno == EINTR) {
  }
  return (watched.revents & (POLLHUP | POLLERR)) != 0;
}

}  // namespace

RuntimeFolders choose_runtime_folders(const char* xdg_runtime_dir,
                                      const std::optional<FolderFacts>& runtime_facts,
                                      const char* tmpdir, std::uint32_t uid) {
  const std::filesystem::path tmp =
      tmpdir != nullptr && tmpdir[0] == '/' ? std::filesystem::path(tmpdir) : "/tmp";
  RuntimeFolders folders;
  folders.fallback = tmp / tr::format("tessarune-{}", uid);
  const bool runtime_usable = xdg_runtime_dir != nullptr && xdg_runtime_dir[0] == '/' &&
                              runtime_facts && runtime_facts->is_folder &&
                              runtime_facts->owner == uid;
  folders.folder = runtime_usable ? std::filesystem::path(xdg_runtime_dir) : folders.fallback;
  return folders;
}

bool is_private_folder(const FolderFacts& facts, std::uint32_t uid) {
  return facts.is_folder && !facts.is_link && facts.owner == uid && facts.mode == 0700;
}

std::string encode_hand_over(const HandOver& message) {
  std::string out;
  put_u32(out, static_cast<std::uint32_t>(message.argv.size()));
  for (const auto& arg : message.argv) {
    put_u32(out, static_cast<std::uint32_t>(arg.size()));
    out += arg;
  }
  put_u32(out, static_cast<std::uint32_t>(message.cwd.size()));
  out += message.cwd;
  return out;
}

std::optional<HandOver> decode_hand_over(std::string_view payload) {
  if (payload.size() > kMaxHandOverBytes || payload.size() < 4) return std::nullopt;
  const std::uint32_t count = get_u32(reinterpret_cast<const unsigned char*>(payload.data()));
  if (count > kMaxHandOverArgs) return std::nullopt;
  std::size_t at = 4;
  HandOver message;
  message.argv.resize(count);
  for (auto& arg : message.argv)
    if (!take_string(payload, at, arg)) return std::nullopt;
  if (!take_string(payload, at, message.cwd) || at != payload.size()) return std::nullopt;
  return message;
}

std::optional<std::uint32_t> socket_peer_uid(int socket_fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof credentials)
    return std::nullopt;
  return static_cast<std::uint32_t>(credentials.uid);
}

bool peer_uid_allowed(std::uint32_t peer_uid, std::uint32_t own_uid) { return peer_uid == own_uid; }

struct SingleInstance::Impl {
  // Declared first so it is released last, after the socket is gone.
  UniqueFd lock;
  bool first = false;
  std::filesystem::path folder;
  std::filesystem::path socket_path;
  UniqueFd listener;
  UniqueFd stop_read;
  UniqueFd stop_write;
  Handler handler;
  std::thread thread;

  ~Impl() {
    if (thread.joinable()) {
      const char byte = 1;
      while (::write(stop_write.get(), &byte, 1) < 0 && errno == EINTR) {
      }
      thread.join();
    }
    if (first && listener) ::unlink(socket_path.c_str());
  }

  // Watches the listening socket and every connected peer at once: each peer is read as its
  // bytes arrive and dropped when its own deadline passes.
  void run() {
    std::vector<Peer> peers;
    std::vector<pollfd> watched;
    for (;;) {
      const auto now = Clock::now();
      std::erase_if(peers, [now](const Peer& peer) {
        if (peer.deadline > now) return false;
        log::warn(kLogTarget, "single instance: dropped a hand-over that was not sent in time");
        return true;
      });
      watched.clear();
      watched.push_back({stop_read.get(), POLLIN, 0});
      // A negative descriptor is skipped by poll: at the limit, new peers wait in the queue.
      watched.push_back({peers.size() < kMaxPeers ? listener.get() : -1, POLLIN, 0});
      int timeout = -1;
      for (const Peer& peer : peers) {
        watched.push_back({peer.fd.get(), POLLIN, 0});
        const auto left = static_cast<int>(std::clamp<long long>(
            std::chrono::ceil<std::chrono::milliseconds>(peer.deadline - now).count(), 0,
            INT_MAX));
        if (timeout < 0 || left < timeout) timeout = left;
      }
      if (::poll(watched.data(), watched.size(), timeout) < 0) {
        if (errno == EINTR) continue;
        log::warn(kLogTarget, "single instance: stopped listening: {}", errno_text(errno));
        return;
      }
      if (watched[0].revents != 0) return;
      for (std::size_t i = 0; i < peers.size(); ++i) {
        if (watched[i + 2].revents == 0) continue;
        Peer& peer = peers[i];
        const Progress progress = read_available(peer);
        if (progress == Progress::Waiting) continue;
        if (progress == Progress::Complete) serve(peer);
        peer.done = true;
      }
      std::erase_if(peers, [](const Peer& peer) { return peer.done; });
      if (watched[1].revents != 0) accept_waiting(peers);
    }
  }

  // Takes every connection waiting in the queue, up to the limit of peers served at once.
  void accept_waiting(std::vector<Peer>& peers) {
    while (peers.size() < kMaxPeers) {
      UniqueFd connection(
          ::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (!connection) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        log::warn(kLogTarget, "single instance: couldn't accept a hand-over: {}",
                  errno_text(errno));
        std::this_thread::sleep_for(kConnectPause);  // e.g. out of descriptors: don't spin
        return;
      }
      const auto peer = socket_peer_uid(connection.get());
      if (!peer || !peer_uid_allowed(*peer, static_cast<std::uint32_t>(::geteuid()))) {
        log::warn(kLogTarget, "single instance: refused a hand-over from uid {}",
                  peer ? std::to_string(*peer) : std::string("unknown"));
        continue;
      }
      Peer accepted;
      accepted.fd = std::move(connection);
      accepted.deadline = Clock::now() + kServeTimeout;
      peers.push_back(std::move(accepted));
    }
  }

  // Acts on a complete message and confirms it, unless it is malformed or its sender has
  // stopped waiting (it has told its user that the request failed).
  void serve(Peer& peer) {
    auto message = decode_hand_over(peer.payload);
    if (!message) {
      log::warn(kLogTarget, "single instance: dropped a malformed hand-over");
      return;
    }
    if (peer_gone(peer.fd.get())) {
      log::warn(kLogTarget, "single instance: dropped a hand-over whose sender stopped waiting");
      return;
    }
    try {
      handler(std::move(message->argv), std::move(message->cwd));
    } catch (const std::exception& error) {
      log::warn(kLogTarget, "single instance: the hand-over handler failed: {}", error.what());
    } catch (...) {
      log::warn(kLogTarget, "single instance: the hand-over handler failed");
    }
    // One byte always fits in a fresh socket's buffer.
    const unsigned char ack = 1;
    while (::send(peer.fd.get(), &ack, 1, MSG_NOSIGNAL | MSG_DONTWAIT) < 0 && errno == EINTR) {
    }
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

bool SingleInstance::is_first() const { return m_impl->first; }

const std::filesystem::path& SingleInstance::folder() const { return m_impl->folder; }

Result<SingleInstance> SingleInstance::acquire(std::string_view app_id) {
  const auto uid = static_cast<std::uint32_t>(::geteuid());
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const RuntimeFolders folders = choose_runtime_folders(
      runtime, runtime != nullptr ? folder_facts(runtime, true) : std::nullopt,
      std::getenv("TMPDIR"), uid);
  auto impl = std::make_unique<Impl>();
  if (folders.folder != folders.fallback && runs_in_fallback(folders.fallback, app_id)) {
    impl->folder = folders.fallback;
    impl->socket_path = folders.fallback / socket_name(app_id);
    return SingleInstance(std::move(impl));  // another one runs, from the fallback
  }
  if (folders.folder == folders.fallback) {
    if (auto prepared = prepare_fallback(folders.fallback); !prepared)
      return fail(tr::format("Couldn't check for a running Tessarune ({}).", prepared.error()));
  }
  const std::filesystem::path lock_path = folders.folder / lock_name(app_id);
  impl->folder = folders.folder;
  impl->socket_path = folders.folder / socket_name(app_id);

  impl->lock.reset(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!impl->lock)
    return fail(tr::format("Couldn't check for a running Tessarune ({}: {}).", lock_path.string(),
                           errno_text(errno)));
  int rc = 0;
  while ((rc = ::flock(impl->lock.get(), LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    if (errno == EWOULDBLOCK) return SingleInstance(std::move(impl));  // another one runs
    return fail(tr::format("Couldn't check for a running Tessarune ({}: {}).", lock_path.string(),
                           errno_text(errno)));
  }

  // We hold the lock, so any socket file left here belongs to a process that has gone.
  impl->first = true;
  auto address = socket_address(impl->socket_path);
  if (!address) return fail(tr::format("Couldn't listen for later starts ({}).", address.error()));
  if (::unlink(impl->socket_path.c_str()) != 0 && errno != ENOENT)
    return fail(tr::format("Couldn't listen for later starts ({}: {}).",
                           impl->socket_path.string(), errno_text(errno)));
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!listener || ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&*address),
                          sizeof *address) != 0)
    return fail(tr::format("Couldn't listen for later starts ({}).", errno_text(errno)));
  impl->listener = std::move(listener);  // bound: removed again by the destructor
  if (::chmod(impl->socket_path.c_str(), 0600) != 0 ||
      ::listen(impl->listener.get(), kListenBacklog) != 0)
    return fail(tr::format("Couldn't listen for later starts ({}).", errno_text(errno)));
  int stop[2];
  if (::pipe2(stop, O_CLOEXEC) != 0)
    return fail(tr::format("Couldn't listen for later starts ({}).", errno_text(errno)));
  impl->stop_read.reset(stop[0]);
  impl->stop_write.reset(stop[1]);
  return SingleInstance(std::move(impl));
}

Status SingleInstance::listen(Handler handler) {
  if (!m_impl->first) return fail("only the first process listens for hand-overs");
  if (m_impl->thread.joinable()) return fail("already listening for hand-overs");
  m_impl->handler = std::move(handler);
  try {
    m_impl->thread = std::thread([impl = m_impl.get()] { impl->run(); });
  } catch (const std::system_error& error) {
    return fail(tr::format("Couldn't listen for later starts ({}).", error.what()));
  }
  return {};
}

Status SingleInstance::hand_over(const std::vector<std::string>& argv,
                                 const std::string& cwd) const {
  if (m_impl->first) return fail("this process is the running one");
  const std::string payload = encode_hand_over(HandOver{argv, cwd});
  if (payload.size() > kMaxHandOverBytes || argv.size() > kMaxHandOverArgs)
    return fail("The command line is too long to hand to the running Tessarune.");

  const auto deadline = Clock::now() + kHandOverTimeout;
  auto connection = connect_to(m_impl->socket_path, deadline);
  if (!connection)
    return fail(tr::format("Tessarune is running but couldn't be reached ({}).", connection.error()));
  const int fd = connection->get();
  const auto peer = socket_peer_uid(fd);
  if (!peer || !peer_uid_allowed(*peer, static_cast<std::uint32_t>(::geteuid())))
    return fail("Tessarune is running but couldn't be reached (the socket belongs to another user).");

  std::string frame;
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame += payload;
  const int error = send_all_by(fd, frame.data(), frame.size(), deadline);
  if (error == ETIMEDOUT) return fail("Tessarune is running but didn't confirm the request.");
  if (error != 0)
    return fail(tr::format("Tessarune is running but couldn't be reached ({}).", errno_text(error)));
  if (read_byte_by(fd, deadline) != std::optional<unsigned char>(1))
    return fail("Tessarune is running but didn't confirm the request.");
  return {};
}

}  // namespace tr::platform
