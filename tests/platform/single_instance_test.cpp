#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/single_instance.h"
#include "support/test_support.h"

namespace tr::platform {
namespace {

using namespace std::chrono_literals;

constexpr const char* kAppId = "com.dravel.tessarune";

// Collects what the listener hands over, from its own thread.
class Inbox {
 public:
  SingleInstance::Handler handler() {
    return [this](std::vector<std::string> argv, std::string cwd) {
      std::lock_guard lock(m_mutex);
      m_received.push_back(HandOver{std::move(argv), std::move(cwd)});
      m_changed.notify_all();
    };
  }
  std::vector<HandOver> received() {
    std::lock_guard lock(m_mutex);
    return m_received;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<HandOver> m_received;
};

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override { m_env.set("XDG_RUNTIME_DIR", m_runtime.path().string()); }

  std::filesystem::path socket_path() const {
    return m_runtime.path() / (std::string(kAppId) + ".sock");
  }

  // A raw client connection to the listener's socket.
  int connect_raw() const {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    return fd;
  }

  test::ScratchFolder m_runtime;
  test::ScopedEnv m_env;
};

TEST_F(SingleInstanceTest, ASecondStartHandsItsFullCommandLineToTheFirst) {
  auto first = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(first->is_first());
  Inbox inbox;
  ASSERT_TRUE(first->listen(inbox.handler()));

  struct stat info {};
  ASSERT_EQ(::stat(socket_path().c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  auto second = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(second) << second.error();
  EXPECT_FALSE(second->is_first());
  const std::vector<std::string> argv = {"/usr/bin/tessarune", "--capture", "window", "",
                                         "with space", "caf\xC3\xA9"};
  const auto handed = second->hand_over(argv, "/home/u/work");
  ASSERT_TRUE(handed) << handed.error();
  // hand_over answers after the first process confirmed, which it does after the handler ran.
  ASSERT_EQ(inbox.received().size(), 1u);
  EXPECT_EQ(inbox.received()[0], (HandOver{argv, "/home/u/work"}));

  EXPECT_FALSE(first->hand_over(argv, "/"));  // roles are not mixed up
  EXPECT_FALSE(second->listen(inbox.handler()));
}

TEST_F(SingleInstanceTest, TheLockIsFreedWhenTheFirstGoesAndAStaleSocketDoesNotBlock) {
  {
    auto first = SingleInstance::acquire(kAppId);
    ASSERT_TRUE(first && first->is_first());
  }
  EXPECT_FALSE(std::filesystem::exists(socket_path()));

  // A crashed process leaves its socket file behind with nobody listening.
  {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path().c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
  }
  ASSERT_TRUE(std::filesystem::exists(socket_path()));
  auto next = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(next) << next.error();
  EXPECT_TRUE(next->is_first());
  Inbox inbox;
  ASSERT_TRUE(next->listen(inbox.handler()));
  auto later = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(later && !later->is_first());
  ASSERT_TRUE(later->hand_over({"tessarune"}, "/"));
  EXPECT_EQ(inbox.received().size(), 1u);
}

TEST_F(SingleInstanceTest, BadMessagesAreDroppedAndTheListenerCarriesOn) {
  auto first = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(first && first->is_first());
  Inbox inbox;
  ASSERT_TRUE(first->listen(inbox.handler()));

  const std::string valid = encode_hand_over(HandOver{{"tessarune", "-c", "full"}, "/"});
  auto frame = [](std::uint32_t length, const std::string& payload) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((length >> shift) & 0xFF));
    return out + payload;
  };
  const std::vector<std::string> bad_frames = {
      frame(0xFFFFFFFFu, ""),                                     // absurd length
      frame(static_cast<std::uint32_t>(kMaxHandOverBytes) + 1, ""),  // just over the limit
      frame(4, std::string("\x00\x00\x00\x05", 4)),                 // five arguments, none sent
      frame(static_cast<std::uint32_t>(valid.size() + 1), valid + "x"),  // trailing byte
      frame(100, "short"),                                        // ends early
      std::string("\x00\x00", 2),                                 // prefix cut short
      "",                                                         // says nothing
  };
  {
    test::StderrCapture log;
    for (const auto& bad : bad_frames) {
      const int fd = connect_raw();
      if (!bad.empty()) {
        ASSERT_EQ(::send(fd, bad.data(), bad.size(), MSG_NOSIGNAL), ssize_t(bad.size()));
      }
      ::shutdown(fd, SHUT_WR);
      char ack = 0;
      EXPECT_LE(::read(fd, &ack, 1), 0) << "no confirmation for a bad message";
      ::close(fd);
    }
    const std::string text = log.text();
    std::size_t warnings = 0;
    for (std::size_t at = 0; (at = text.find("[tessarune] WARN single instance: dropped", at)) !=
                             std::string::npos;
         ++at)
      ++warnings;
    EXPECT_EQ(warnings, bad_frames.size()) << text;
  }
  EXPECT_TRUE(inbox.received().empty());

  auto second = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->hand_over({"tessarune", "-c", "full"}, "/"));
  ASSERT_EQ(inbox.received().size(), 1u);
  EXPECT_EQ(inbox.received()[0].argv, (std::vector<std::string>{"tessarune", "-c", "full"}));
}

TEST_F(SingleInstanceTest, HandOverFailsWhenTheHolderDoesNotListen) {
  // Hold the lock the way a running process does, but with no socket at all.
  auto holder = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(holder && holder->is_first());
  std::filesystem::remove(socket_path());
  auto second = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(second && !second->is_first());
  const auto handed = second->hand_over({"tessarune"}, "/");
  ASSERT_FALSE(handed);
  EXPECT_EQ(handed.error(),
            "Tessarune is running but couldn't be reached (No such file or directory).");
}

// Silent peers and one that sends a byte at a time without end: each has its own deadline, so
// a real hand-over goes through beside them and the slow one is cut off in the end.
TEST_F(SingleInstanceTest, SilentAndSlowPeersDoNotHoldUpAHandOver) {
  auto first = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(first && first->is_first());
  Inbox inbox;
  ASSERT_TRUE(first->listen(inbox.handler()));

  test::StderrCapture log;
  // More silent peers than are served at once, so some wait in the queue as well.
  std::vector<int> silent;
  for (int i = 0; i < 40; ++i) silent.push_back(connect_raw());
  const int slow = connect_raw();
  std::atomic<bool> stop_trickling = false;
  std::thread trickle([&] {
    // A frame announcing 100 bytes, sent one byte every 200 ms for as long as the socket takes it.
    const std::string frame = std::string("\x00\x00\x00\x64", 4) + std::string(100, 'a');
    for (char byte : frame) {
      if (stop_trickling || ::send(slow, &byte, 1, MSG_NOSIGNAL) != 1) return;
      std::this_thread::sleep_for(200ms);
    }
  });

  auto second = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(second && !second->is_first());
  const auto handed = second->hand_over({"tessarune", "--capture", "full"}, "/");
  EXPECT_TRUE(handed) << handed.error();
  EXPECT_EQ(inbox.received().size(), 1u);

  // The slow peer is closed once its own time is up, long before its frame could be complete.
  pollfd watched{slow, POLLIN, 0};
  ASSERT_EQ(::poll(&watched, 1, 10000), 1) << "the slow peer was never cut off";
  char byte = 0;
  EXPECT_LE(::recv(slow, &byte, 1, MSG_DONTWAIT), 0);
  stop_trickling = true;
  trickle.join();
  for (int fd : silent) ::close(fd);
  ::close(slow);
  EXPECT_NE(log.text().find("WARN single instance: dropped a hand-over that was not sent in time"),
            std::string::npos);
  EXPECT_EQ(inbox.received().size(), 1u);
}

// A later start that gave up waiting has told its user that the request failed: its message,
// found complete in the queue once the running process listens again, is not acted on.
TEST_F(SingleInstanceTest, AMessageWhoseSenderGaveUpIsNotActedOn) {
  auto first = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(first && first->is_first());
  const std::string body = encode_hand_over(HandOver{{"tessarune", "--capture", "full"}, "/"});
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(char((body.size() >> shift) & 0xFF));
  frame += body;
  const int fd = connect_raw();
  ASSERT_EQ(::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL), ssize_t(frame.size()));
  ::close(fd);

  Inbox inbox;
  test::StderrCapture log;
  ASSERT_TRUE(first->listen(inbox.handler()));
  // A hand-over of our own after it proves the one before has been dealt with.
  auto second = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(second && second->hand_over({"tessarune"}, "/"));
  ASSERT_EQ(inbox.received().size(), 1u);
  EXPECT_EQ(inbox.received()[0].argv, std::vector<std::string>{"tessarune"});
  EXPECT_NE(log.text().find("WARN single instance: dropped a hand-over whose sender stopped waiting"),
            std::string::npos);
}

TEST(RuntimeFolders, TheRuntimeFolderWhenItIsAFolderOfTheUserElseThePrivateFallback) {
  const FolderFacts ours{true, false, 1000, 0700};
  const FolderFacts roots{true, false, 0, 0700};
  const FolderFacts file{false, false, 1000, 0600};
  const struct {
    const char* runtime;
    std::optional<FolderFacts> facts;
    const char* tmpdir;
    std::uint32_t uid;
    const char* folder;
    const char* fallback;
  } cases[] = {
      {"/run/user/1000", ours, nullptr, 1000, "/run/user/1000", "/tmp/tessarune-1000"},
      {"/run/user/1000", std::nullopt, nullptr, 1000, "/tmp/tessarune-1000", "/tmp/tessarune-1000"},
      {nullptr, std::nullopt, nullptr, 1000, "/tmp/tessarune-1000", "/tmp/tessarune-1000"},
      {"", std::nullopt, nullptr, 1000, "/tmp/tessarune-1000", "/tmp/tessarune-1000"},
      {"run/user/1000", ours, nullptr, 1000, "/tmp/tessarune-1000", "/tmp/tessarune-1000"},
      {"/run/user/1000", file, nullptr, 1000, "/tmp/tessarune-1000", "/tmp/tessarune-1000"},
      {"/run/user/0", roots, nullptr, 1000, "/tmp/tessarune-1000", "/tmp/tessarune-1000"},
      {"/run/user/0", roots, nullptr, 0, "/run/user/0", "/tmp/tessarune-0"},
      {"/run/user/1000", std::nullopt, "/var/tmp/me", 1000, "/var/tmp/me/tessarune-1000",
       "/var/tmp/me/tessarune-1000"},
      {"/run/user/1000", ours, "/var/tmp/me/", 1000, "/run/user/1000",
       "/var/tmp/me/tessarune-1000"},
      {nullptr, std::nullopt, "/var/tmp/me/", 1000, "/var/tmp/me/tessarune-1000",
       "/var/tmp/me/tessarune-1000"},
      {nullptr, std::nullopt, "relative/tmp", 1000, "/tmp/tessarune-1000", "/tmp/tessarune-1000"},
      {nullptr, std::nullopt, "", 1000, "/tmp/tessarune-1000", "/tmp/tessarune-1000"},
  };
  for (const auto& c : cases) {
    const RuntimeFolders chosen = choose_runtime_folders(c.runtime, c.facts, c.tmpdir, c.uid);
    const std::string where = std::string(c.runtime ? c.runtime : "(unset)") + " / " +
                              (c.tmpdir ? c.tmpdir : "(unset)") + " / " + std::to_string(c.uid);
    EXPECT_EQ(chosen.folder.lexically_normal(), std::filesystem::path(c.folder)) << where;
    EXPECT_EQ(chosen.fallback.lexically_normal(), std::filesystem::path(c.fallback)) << where;
  }
}

TEST(RuntimeFolders, TheFallbackMustBeARealFolderOfTheUserClosedToOthers) {
  const struct {
    FolderFacts facts;
    bool is_private;
  } cases[] = {
      {{true, false, 1000, 0700}, true},
      {{true, false, 1000, 0755}, false},
      {{true, false, 1000, 0710}, false},
      {{true, false, 1000, 0701}, false},
      {{true, false, 1000, 0500}, false},
      {{true, false, 1001, 0700}, false},
      {{true, false, 0, 0700}, false},
      {{false, true, 1000, 0777}, false},  // a link, wherever it points
      {{false, false, 1000, 0700}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(is_private_folder(c.facts, 1000), c.is_private)
        << c.facts.is_folder << c.facts.is_link << " " << c.facts.owner << " " << std::oct
        << c.facts.mode;
}

// The runtime folder is missing at the first start and appears while that program runs (its
// web engine makes it): a later start still finds the program in the fallback and hands over.
TEST(RuntimeFolders, AStartFindsTheProgramInTheFallbackAfterTheRuntimeFolderAppears) {
  test::ScratchFolder scratch;
  test::ScopedEnv env;
  const auto runtime = scratch.path() / "run-user";
  env.set("XDG_RUNTIME_DIR", runtime.string());
  env.set("TMPDIR", scratch.path().string());
  const auto fallback = scratch.path() / ("tessarune-" + std::to_string(::geteuid()));

  {
    auto first = SingleInstance::acquire(kAppId);
    ASSERT_TRUE(first) << first.error();
    ASSERT_TRUE(first->is_first());
    struct stat info {};
    ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(std::filesystem::exists(fallback / (std::string(kAppId) + ".sock")));
    Inbox inbox;
    ASSERT_TRUE(first->listen(inbox.handler()));

    ASSERT_TRUE(std::filesystem::create_directory(runtime));
    ::chmod(runtime.c_str(), 0700);
    for (int start = 0; start < 2; ++start) {
      auto later = SingleInstance::acquire(kAppId);
      ASSERT_TRUE(later) << later.error();
      EXPECT_FALSE(later->is_first()) << "start " << start;
      ASSERT_TRUE(later->hand_over({"tessarune", std::to_string(start)}, "/"));
    }
    EXPECT_EQ(inbox.received().size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(runtime / (std::string(kAppId) + ".lock")))
        << "a later start took a lock of its own";
  }
  // With that program gone, the next start is the first, in the runtime folder.
  auto next = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(next && next->is_first());
  EXPECT_TRUE(std::filesystem::exists(runtime / (std::string(kAppId) + ".sock")));
}

// The fallback lives in a shared folder: a link, a folder open to others or anything else
// found under its name is refused, never used.
TEST(RuntimeFolders, AFallbackThatIsNotPrivateIsRefused) {
  test::ScratchFolder scratch;
  test::ScopedEnv env;
  env.set("XDG_RUNTIME_DIR", std::nullopt);
  env.set("TMPDIR", scratch.path().string());
  const auto fallback = scratch.path() / ("tessarune-" + std::to_string(::geteuid()));
  const auto elsewhere = scratch.path() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  ::chmod(elsewhere.c_str(), 0700);

  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"open to others", [&] {
         std::filesystem::create_directory(fallback);
         ::chmod(fallback.c_str(), 0755);
       }},
      {"a link to a private folder", [&] { std::filesystem::create_directory_symlink(elsewhere, fallback); }},
      {"a file", [&] { std::ofstream(fallback) << "x"; }},
      {"another user's", [&] {
         std::filesystem::create_directory(fallback);
         ::chmod(fallback.c_str(), 0700);
         if (::geteuid() == 0) ASSERT_EQ(::chown(fallback.c_str(), 65534, 65534), 0);
         else ::chmod(fallback.c_str(), 0750);  // no other owner to give it without root
       }},
  };
  for (const auto& [name, make] : cases) {
    std::filesystem::remove_all(fallback);
    make();
    auto instance = SingleInstance::acquire(kAppId);
    ASSERT_FALSE(instance) << name;
    EXPECT_EQ(instance.error(), "Couldn't check for a running Tessarune (" + fallback.string() +
                                    " is not a private folder of this user).")
        << name;
    EXPECT_FALSE(std::filesystem::exists(elsewhere / (std::string(kAppId) + ".lock"))) << name;
  }
  std::filesystem::remove_all(fallback);
  auto instance = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(instance && instance->is_first());
}

TEST(HandOverMessage, RoundTripsAndRejectsEveryMalformedBody) {
  const HandOver message{{"tessarune", "", "a=b", std::string("nul\0inside", 10)}, "/work"};
  const std::string body = encode_hand_over(message);
  EXPECT_EQ(decode_hand_over(body), message);
  EXPECT_EQ(decode_hand_over(encode_hand_over(HandOver{})), HandOver{});

  for (std::size_t cut = 0; cut < body.size(); ++cut)
    EXPECT_EQ(decode_hand_over(body.substr(0, cut)), std::nullopt) << "cut at " << cut;
  EXPECT_EQ(decode_hand_over(body + '\0'), std::nullopt);
  // More arguments than allowed, announced in the count.
  std::string many(4, '\0');
  many[2] = 0x10;  // 4096
  many[3] = 0x01;  // 4097
  EXPECT_EQ(decode_hand_over(many), std::nullopt);
}

TEST(PeerUid, OnlyTheSameUserIsAllowed) {
  EXPECT_TRUE(peer_uid_allowed(1000, 1000));
  EXPECT_FALSE(peer_uid_allowed(1001, 1000));
  EXPECT_FALSE(peer_uid_allowed(0, 1000));  // not even root may speak for the user
  EXPECT_FALSE(peer_uid_allowed(1000, 0));
}

TEST(PeerUid, IsReadFromARealSocket) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  EXPECT_EQ(socket_peer_uid(pair[0]), static_cast<std::uint32_t>(::geteuid()));
  EXPECT_EQ(socket_peer_uid(pair[1]), static_cast<std::uint32_t>(::geteuid()));
  ::close(pair[0]);
  ::close(pair[1]);
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  EXPECT_EQ(socket_peer_uid(pipe_fds[0]), std::nullopt);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

// Even with the socket opened up to everyone, a process of another user is turned away.
TEST_F(SingleInstanceTest, RefusesAHandOverFromAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto first = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(first && first->is_first());
  Inbox inbox;
  ASSERT_TRUE(first->listen(inbox.handler()));
  ASSERT_EQ(::chmod(m_runtime.path().c_str(), 0755), 0);
  ASSERT_EQ(::chmod(socket_path().c_str(), 0666), 0);

  const std::string body = encode_hand_over(HandOver{{"tessarune", "--capture", "full"}, "/"});
  std::string frame;
  for (int shift = 24; shift >= 0; shift -= 8) frame.push_back(char((body.size() >> shift) & 0xFF));
  frame += body;

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket_path().c_str());

  test::StderrCapture log;
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only system calls from here on: the parent has other threads.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(10);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) ::_exit(11);
    (void)!::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
    char ack = 0;
    ::_exit(::read(fd, &ack, 1) == 1 ? 1 : 0);  // 0: turned away without a confirmation
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(inbox.received().empty());

  // The listener refuses a peer as it accepts it, in the queue's order, so a hand-over of our
  // own that gets through proves the refusal has been logged already.
  auto second = SingleInstance::acquire(kAppId);
  ASSERT_TRUE(second && second->hand_over({"tessarune"}, "/"));
  EXPECT_NE(log.text().find("[tessarune] WARN single instance: refused a hand-over from uid 65534\n"),
            std::string::npos);
  EXPECT_EQ(inbox.received().size(), 1u);
}

}  // namespace
}  // namespace tr::platform
