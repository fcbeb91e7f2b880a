// The real program started where the desktop is not as it should be: a runtime folder that does
// not exist, a session bus left over from an earlier login, a running program that does not
// answer, and a stranger connected to its socket who says nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kCaptured = "capture 1920x1080: captured in";

class HandOverTest : public ProgramFixture {
 protected:
  // Starts the first program with the environment changed by `extra` and waits for its overlay.
  void start_first(const std::map<std::string, std::string>& extra = {}) {
    m_first = start({}, "", extra);
    ASSERT_TRUE(m_first->started());
    ASSERT_TRUE(wait_for_window(kOverlayTitle, 30s))
        << "the program never made its overlay window:\n" << m_first->err();
  }

  std::size_t captures() const {
    const std::string err = m_first->err();
    std::size_t count = 0;
    for (auto at = err.find(kCaptured); at != std::string::npos; at = err.find(kCaptured, at + 1))
      ++count;
    return count;
  }

  void TearDown() override {
    if (m_first && !m_first->wait(0ms)) ::kill(m_first->pid(), SIGCONT);  // stopped by a test
    m_first.reset();
    ProgramFixture::TearDown();
  }

  std::unique_ptr<ChildProcess> m_first;
};

// A runtime folder that does not exist: the program falls back to a private folder of its own,
// and every later start finds it there, even once the runtime folder has appeared.
TEST_F(HandOverTest, AMissingRuntimeFolderStillGivesOneProgram) {
  const std::string tmp = m_root + "/tmp";
  const std::string runtime = m_root + "/run/user/gone";
  std::filesystem::create_directories(tmp);
  const std::map<std::string, std::string> env = {{"XDG_RUNTIME_DIR", runtime}, {"TMPDIR", tmp}};
  start_first(env);
  if (HasFatalFailure()) return;

  const std::string fallback = tmp + "/tessarune-" + std::to_string(::geteuid());
  struct stat info {};
  ASSERT_EQ(::lstat(fallback.c_str(), &info), 0);
  EXPECT_TRUE(S_ISDIR(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The program runs in the fallback as a whole: nothing of it made the missing folder.
  EXPECT_FALSE(std::filesystem::exists(runtime));
  // Something else may make it meanwhile (another program's web engine, a login).
  std::filesystem::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);

  auto second = start({"--capture", "window"}, "", env);
  EXPECT_EQ(second->wait(15s), 0) << second->err() << "\nfirst:\n" << m_first->err();
  EXPECT_EQ(second->err(), "");
  EXPECT_TRUE(m_first->wait_for_err(kCaptured, 10s)) << m_first->err();

  auto quiet = start({}, "", env);
  EXPECT_EQ(quiet->wait(15s), 0) << quiet->err();
  EXPECT_FALSE(std::filesystem::exists(runtime + "/com.dravel.tessarune.lock"));
  EXPECT_FALSE(m_first->wait(10ms)) << m_first->err();
}

// A session bus address from an earlier login, whose socket is gone: the program starts all the
// same, says so in its log, and captures.
TEST_F(HandOverTest, AStaleSessionBusIsDroppedAndTheProgramCaptures) {
  const std::string address = "unix:path=" + m_root + "/old-login/bus";
  const std::map<std::string, std::string> env = {{"DBUS_SESSION_BUS_ADDRESS", address}};
  start_first(env);
  if (HasFatalFailure()) return;
  EXPECT_NE(m_first->err().find("WARN the session bus address " + address +
                                " leads nowhere; running without the session bus"),
            std::string::npos)
      << m_first->err();

  auto second = start({"--capture", "window"}, "", env);
  EXPECT_EQ(second->wait(15s), 0) << second->err();
  EXPECT_TRUE(m_first->wait_for_err(kCaptured, 10s)) << m_first->err();
  EXPECT_FALSE(m_first->wait(10ms)) << m_first->err();
}

// A running program that does not answer (stopped): a later start says so and fails within its
// time; the request is not carried out late, and once the program goes on it is reached again.
TEST_F(HandOverTest, AStartThatIsNotConfirmedFailsAndSaysSo) {
  start_first();
  if (HasFatalFailure()) return;
  ASSERT_EQ(::kill(m_first->pid(), SIGSTOP), 0);

  const auto began = std::chrono::steady_clock::now();
  auto second = start({"--capture", "window"});
  const auto code = second->wait(30s);
  const auto took = std::chrono::steady_clock::now() - began;
  ASSERT_TRUE(code) << "the start did not end while the program was stopped";
  EXPECT_EQ(*code, 1);
  EXPECT_EQ(second->err(), "Tessarune is running but didn't confirm the request.\n");
  EXPECT_LT(took, 20s);

  ASSERT_EQ(::kill(m_first->pid(), SIGCONT), 0);
  EXPECT_TRUE(m_first->wait_for_err("dropped a hand-over whose sender stopped waiting", 10s))
      << m_first->err();
  auto third = start({"--capture", "window"});
  EXPECT_EQ(third->wait(15s), 0) << third->err();
  EXPECT_EQ(third->err(), "");
  EXPECT_TRUE(m_first->wait_for_err(kCaptured, 10s)) << m_first->err();
  EXPECT_EQ(captures(), 1u) << m_first->err();
}

// Clients connected to the program's socket that never send anything do not keep a real start
// from handing over.
TEST_F(HandOverTest, SilentClientsDoNotBlockAHandOver) {
  start_first();
  if (HasFatalFailure()) return;
  const std::string socket_path = m_root + "/runtime/com.dravel.tessarune.sock";
  std::vector<int> silent;
  for (int i = 0; i < 8; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket_path.c_str());
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    silent.push_back(fd);
  }

  auto second = start({"--capture", "window"});
  EXPECT_EQ(second->wait(15s), 0) << second->err();
  EXPECT_EQ(second->err(), "");
  EXPECT_TRUE(m_first->wait_for_err(kCaptured, 10s)) << m_first->err();
  for (int fd : silent) ::close(fd);
}

}  // namespace
}  // namespace tr::test
