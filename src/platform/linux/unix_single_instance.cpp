#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

#include "base/errno_text.h"
#include "base/log.h"
#include "base/text.h"
#include "base/unique_fd.h"
#include "platform/single_instance.h"

namespace tr::platform {

namespace {

constexpr std::string_view kLogTarget = "tessarune_lib::single_instance";
constexpr int kListenBacklog = 16;
constexpr int kServeTimeoutSeconds = 2;      // a connected peer must send within this
constexpr int kHandOverTimeoutSeconds = 5;   // the running process must confirm within this
constexpr int kConnectTries = 20;            // the first process may still be binding:
constexpr auto kConnectPause = std::chrono::milliseconds(50);  // up to 1 s in all

// Reads exactly `size` bytes; false on end of stream, a time-out or an error.
bool read_all(int fd, void* data, std::size_t size) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, at, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Sends every byte (never raising SIGPIPE); answers the failure's errno, 0 on success.
int send_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return 0;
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

void set_timeouts(int fd, int seconds) {
  const timeval limit{seconds, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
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

// The per-user folder for the lock and the socket: $XDG_RUNTIME_DIR, else a private folder
// /tmp/tessarune-<uid> that must belong to us and be closed to others.
Result<std::filesystem::path> runtime_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime != nullptr && runtime[0] == '/' && ::stat(runtime, &info) == 0 &&
      S_ISDIR(info.st_mode))
    return std::filesystem::path(runtime);

  const std::filesystem::path folder = tr::format("/tmp/tessarune-{}", ::geteuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
    return fail(tr::format("couldn't create {}: {}", folder.string(), errno_text(errno)));
  if (::lstat(folder.c_str(), &info) != 0)
    return fail(tr::format("couldn't read {}: {}", folder.string(), errno_text(errno)));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
    return fail(tr::format("{} is not a private folder of this user", folder.string()));
  return folder;
}

// Connects to the running process's socket, retrying briefly while it may still be binding.
Result<UniqueFd> connect_to(const std::filesystem::path& path) {
  auto address = socket_address(path);
  if (!address) return fail(address.error());
  int last_error = 0;
  for (int attempt = 0; attempt < kConnectTries; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kConnectPause);
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(errno_text(errno));
    int rc = ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    if (rc != 0 && errno == EINTR) {
      // The connection goes on in the background; wait for its outcome.
      pollfd waiting{fd.get(), POLLOUT, 0};
      while (::poll(&waiting, 1, kHandOverTimeoutSeconds * 1000) < 0 && errno == EINTR) {
      }
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length);
      rc = error == 0 ? 0 : -1;
      errno = error;
    }
    if (rc == 0) return fd;
    last_error = errno;
    if (last_error != ENOENT && last_error != ECONNREFUSED && last_error != EAGAIN) break;
  }
  return fail(errno_text(last_error));
}

}  // namespace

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

  void run() {
    pollfd watched[2] = {{listener.get(), POLLIN, 0}, {stop_read.get(), POLLIN, 0}};
    for (;;) {
      if (::poll(watched, 2, -1) < 0) {
        if (errno == EINTR) continue;
        log::warn(kLogTarget, "single instance: stopped listening: {}", errno_text(errno));
        return;
      }
      if (watched[1].revents != 0) return;
      if (watched[0].revents == 0) continue;
      UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (!connection) {
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED) continue;
        log::warn(kLogTarget, "single instance: couldn't accept a hand-over: {}",
                  errno_text(errno));
        std::this_thread::sleep_for(kConnectPause);  // e.g. out of descriptors: don't spin
        continue;
      }
      serve(connection.get());
    }
  }

  void serve(int fd) {
    set_timeouts(fd, kServeTimeoutSeconds);
    const auto peer = socket_peer_uid(fd);
    if (!peer || !peer_uid_allowed(*peer, static_cast<std::uint32_t>(::geteuid()))) {
      log::warn(kLogTarget, "single instance: refused a hand-over from uid {}",
                peer ? std::to_string(*peer) : std::string("unknown"));
      return;
    }
    unsigned char prefix[4];
    if (!read_all(fd, prefix, sizeof prefix)) {
      log::warn(kLogTarget, "single instance: dropped an incomplete hand-over");
      return;
    }
    const std::uint32_t length = get_u32(prefix);
    if (length > kMaxHandOverBytes) {
      log::warn(kLogTarget, "single instance: dropped a hand-over of {} bytes", length);
      return;
    }
    std::string payload(length, '\0');
    if (!read_all(fd, payload.data(), payload.size())) {
      log::warn(kLogTarget, "single instance: dropped an incomplete hand-over");
      return;
    }
    auto message = decode_hand_over(payload);
    if (!message) {
      log::warn(kLogTarget, "single instance: dropped a malformed hand-over");
      return;
    }
    try {
      handler(std::move(message->argv), std::move(message->cwd));
    } catch (const std::exception& error) {
      log::warn(kLogTarget, "single instance: the hand-over handler failed: {}", error.what());
    } catch (...) {
      log::warn(kLogTarget, "single instance: the hand-over handler failed");
    }
    const unsigned char ack = 1;
    send_all(fd, &ack, 1);
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

bool SingleInstance::is_first() const { return m_impl->first; }

Result<SingleInstance> SingleInstance::acquire(std::string_view app_id) {
  auto folder = runtime_folder();
  if (!folder) return fail(tr::format("Couldn't check for a running Tessarune ({}).", folder.error()));
  auto impl = std::make_unique<Impl>();
  const std::filesystem::path lock_path = *folder / (std::string(app_id) + ".lock");
  impl->socket_path = *folder / (std::string(app_id) + ".sock");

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
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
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

  auto connection = connect_to(m_impl->socket_path);
  if (!connection)
    return fail(tr::format("Tessarune is running but couldn't be reached ({}).", connection.error()));
  const int fd = connection->get();
  set_timeouts(fd, kHandOverTimeoutSeconds);
  const auto peer = socket_peer_uid(fd);
  if (!peer || !peer_uid_allowed(*peer, static_cast<std::uint32_t>(::geteuid())))
    return fail("Tessarune is running but couldn't be reached (the socket belongs to another user).");

  std::string frame;
  put_u32(frame, static_cast<std::uint32_t>(payload.size()));
  frame += payload;
  if (const int error = send_all(fd, frame.data(), frame.size()); error != 0)
    return fail(tr::format("Tessarune is running but couldn't be reached ({}).", errno_text(error)));
  unsigned char ack = 0;
  if (!read_all(fd, &ack, 1) || ack != 1)
    return fail("Tessarune is running but didn't confirm the request.");
  return {};
}

}  // namespace tr::platform
