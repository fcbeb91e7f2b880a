// Delayed capture in the real program: a second start hands `--delay` over, the countdown
// window appears at the bottom centre of the display, leaves at the end and the capture
// follows; the countdown's Cancel button stops it without a capture.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "support/child_process.h"

// Xlib last: its macros (None, Status ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Seen {
  ::Window id = 0;
  bool mapped = false;
  int x = 0, y = 0, width = 0, height = 0;
};

void find_windows(::Display* dpy, ::Window at, const std::string& title, std::vector<::Window>& out) {
  char* name = nullptr;
  if (XFetchName(dpy, at, &name) && name) {
    if (title == name) out.push_back(at);
    XFree(name);
  }
  ::Window parent_return, root_return, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(dpy, at, &root_return, &parent_return, &children, &count)) return;
  for (unsigned i = 0; i < count; ++i) find_windows(dpy, children[i], title, out);
  if (children) XFree(children);
}

// The windows of the X server as a person sees them. Test thread only.
class Desktop {
 public:
  Desktop() : m_dpy(XOpenDisplay(nullptr)) {
    // A window may vanish between finding it and asking about it.
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
  }
  ~Desktop() {
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;
  bool ok() const { return m_dpy != nullptr; }

  // A window with that title, the one on screen when there is one.
  std::optional<Seen> look(const std::string& title) {
    XSync(m_dpy, False);
    std::vector<::Window> found;
    find_windows(m_dpy, DefaultRootWindow(m_dpy), title, found);
    std::optional<Seen> any;
    for (::Window w : found) {
      auto seen = look(w);
      if (seen && seen->mapped) return seen;
      if (seen && !any) any = seen;
    }
    return any;
  }

  // That window now, or none once it is destroyed.
  std::optional<Seen> look(::Window w) {
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(m_dpy, w, &attrs)) return std::nullopt;
    Seen seen{w, attrs.map_state == IsViewable, 0, 0, attrs.width, attrs.height};
    ::Window child;
    XTranslateCoordinates(m_dpy, w, DefaultRootWindow(m_dpy), 0, 0, &seen.x, &seen.y, &child);
    return seen;
  }

  // Looks until the condition holds or the time is up; answers whether it held.
  bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(25ms);
    }
    return true;
  }

 private:
  ::Display* m_dpy;
};

int run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// What the program logs when a capture starts (before and after display capture was built).
bool captured(const std::string& err, const std::string& mode) {
  return err.find("capture requested (" + mode + ")") != std::string::npos ||
         err.find("capture 1920x1080:") != std::string::npos;
}

class DelayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/tessarune-delay-XXXXXX";
    m_root = ::mkdtemp(pattern);
    fs::create_directories(m_root + "/home");
    fs::create_directories(m_root + "/runtime");
    ::chmod((m_root + "/runtime").c_str(), 0700);
    m_env = {{"HOME", m_root + "/home"},
             {"XDG_RUNTIME_DIR", m_root + "/runtime"},
             {"XDG_DATA_HOME", m_root + "/home/.local/share"},
             {"XDG_CONFIG_HOME", m_root + "/home/.config"},
             {"XDG_CACHE_HOME", m_root + "/home/.cache"}};
    ASSERT_TRUE(m_screen.ok());
  }
  void TearDown() override { fs::remove_all(m_root); }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args) {
    args.insert(args.begin(), TESSARUNE_BINARY);
    return std::make_unique<ChildProcess>(args, m_env, m_root);
  }

  // The running program, with its hidden overlay window built.
  std::unique_ptr<ChildProcess> start_program() {
    auto program = start({});
    EXPECT_TRUE(m_screen.wait_until([&] { return m_screen.look("Tessarune capture").has_value(); }, 30s))
        << program->err();
    return program;
  }

  // The countdown window once it is on screen.
  std::optional<Seen> countdown_on_screen() {
    std::optional<Seen> seen;
    m_screen.wait_until([&] {
      seen = m_screen.look("Tessarune");
      return seen && seen->mapped;
    }, 10s);
    return seen && seen->mapped ? seen : std::nullopt;
  }

  bool destroyed(::Window w, std::chrono::milliseconds limit) {
    return m_screen.wait_until([&] { return !m_screen.look(w); }, limit);
  }

  void hand_over(std::vector<std::string> args) {
    auto second = start(std::move(args));
    ASSERT_EQ(second->wait(15s), 0) << second->err();
  }

  std::string m_root;
  std::map<std::string, std::string> m_env;
  Desktop m_screen;
};

TEST_F(DelayTest, TheCountdownShowsAtTheBottomCentreThenLeavesAndTheCaptureFollows) {
  auto program = start_program();
  hand_over({"--delay", "2", "--capture", "full"});

  const auto seen = countdown_on_screen();
  ASSERT_TRUE(seen) << program->err();
  // Centred on the 1920 x 1080 display, its bottom edge 72 px above the display's.
  EXPECT_EQ(seen->x, 810);
  EXPECT_EQ(seen->y, 1080 - 56 - 72);
  EXPECT_EQ(seen->width, 300);
  EXPECT_EQ(seen->height, 56);
  EXPECT_FALSE(captured(program->err(), "full")) << "the capture waits for the countdown";

  ASSERT_TRUE(destroyed(seen->id, 10s)) << "the countdown window never left\n" << program->err();
  EXPECT_TRUE(m_screen.wait_until([&] { return captured(program->err(), "full"); }, 10s))
      << program->err();
  const auto again = m_screen.look("Tessarune");
  EXPECT_FALSE(again && again->mapped) << "the countdown came back";
  EXPECT_FALSE(program->wait(10ms)) << "the program ended:\n" << program->err();
}

TEST_F(DelayTest, CancelClosesTheCountdownAndNoCaptureFollows) {
  auto program = start_program();
  const auto asked = Clock::now();
  hand_over({"--delay", "6"});

  const auto seen = countdown_on_screen();
  ASSERT_TRUE(seen) << program->err();
  // The Cancel button sits at the right end of the pill; the page may still be loading, so
  // the click is repeated until the window goes.
  const std::string x = std::to_string(seen->x + seen->width - 25);
  const std::string y = std::to_string(seen->y + seen->height / 2);
  ASSERT_EQ(run({"xdotool", "mousemove", x, y}), 0);
  bool closed = false;
  while (!closed && Clock::now() < asked + 4500ms) {
    ASSERT_EQ(run({"xdotool", "click", "1"}), 0);
    closed = destroyed(seen->id, 400ms);
  }
  ASSERT_TRUE(closed) << "Cancel didn't close the countdown\n" << program->err();

  // Past the moment the capture was due, nothing was captured.
  std::this_thread::sleep_until(asked + 6s + 1500ms);
  EXPECT_FALSE(captured(program->err(), "region")) << program->err();
  const auto overlay = m_screen.look("Tessarune capture");
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(overlay->mapped);
}

}  // namespace
}  // namespace tr::test
