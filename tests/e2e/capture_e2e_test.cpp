// A capture as a person makes one, with the real program on two displays (Xorg with the dummy
// driver: scripts/with-xorg-dummy, DUMMY0 1920x1080 primary, DUMMY1 1280x1024 to its right).
// Each display shows a known picture; `tessarune --capture full` is handed to the running
// program; each display gets an overlay whose picture is the frozen one even after the screen
// beneath has changed; Enter puts that display on the clipboard as PNG and closes the overlays;
// Escape leaves the clipboard alone; a display switched off during a capture ends it.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/png_decode.h"
#include "support/child_process.h"

// Xlib last: its macros (None, Status ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

extern char** environ;

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kOverlayTitle = "Tessarune capture";
constexpr const char* kFrameOnScreen = "frame on screen after overlay shown";

struct ScreenRect {
  int x = 0, y = 0, w = 0, h = 0;
};

// The picture every display shows, by position on the virtual screen: it differs from pixel to
// pixel, so a shifted, scaled or stale picture does not match.
std::uint32_t pattern(int x, int y) {
  const auto r = static_cast<std::uint32_t>((x * 7 + y * 3) & 0xFF);
  const auto g = static_cast<std::uint32_t>((x ^ y) & 0xFF);
  const auto b = static_cast<std::uint32_t>((x / 4 + y * 5) & 0xFF);
  return (r << 16) | (g << 8) | b;
}

// Runs a program (no shell); its standard output goes to `out` when given.
int run(std::vector<std::string> argv, const std::string& out = "/dev/null") {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  const int started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The frozen picture, as it is or dimmed: the overlay page of a display without a selection
// dims it with rgba(8, 9, 12, 0.58).
bool frozen_at(std::uint32_t actual, int x, int y, bool may_be_dimmed) {
  const std::uint32_t want = pattern(x, y);
  if (actual == want) return true;
  if (!may_be_dimmed) return false;
  const int dim[3] = {8, 9, 12};
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double expected = ((want >> shift) & 0xFF) * 0.42 + dim[c] * 0.58;
    if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - expected) > 3) return false;
  }
  return true;
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

class CaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A full query makes the server look at its outputs again, so every client (the toolkit
    // included) starts from the same arrangement.
    run({"xrandr"});
    s_dpy = XOpenDisplay(nullptr);
    // Windows of the program come and go while the tree is read; a vanished one is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    ASSERT_NE(s_dpy, nullptr) << "no X server (run under scripts/with-xorg-dummy)";
  }
  static void TearDownTestSuite() {
    if (s_dpy) XCloseDisplay(s_dpy);
    s_dpy = nullptr;
  }

  void SetUp() override {
    ASSERT_NE(s_dpy, nullptr);
    char folder[] = "/tmp/tessarune-capture-e2e-XXXXXX";
    m_root = ::mkdtemp(folder);
    fs::create_directories(m_root + "/home");
    fs::create_directories(m_root + "/runtime");
    ::chmod((m_root + "/runtime").c_str(), 0700);
    m_env = {{"HOME", m_root + "/home"},
             {"XDG_RUNTIME_DIR", m_root + "/runtime"},
             {"XDG_DATA_HOME", m_root + "/home/.local/share"},
             {"XDG_CONFIG_HOME", m_root + "/home/.config"},
             {"XDG_CACHE_HOME", m_root + "/home/.cache"}};
    m_monitors = monitors();
    ASSERT_EQ(m_monitors.size(), 2u) << "expected two displays";
    for (const auto& m : m_monitors) m_covers.push_back(cover(m));
    XWarpPointer(s_dpy, None, DefaultRootWindow(s_dpy), 0, 0, 0, 0, 100, 100);
    XSync(s_dpy, False);

    m_program = start({});
    ASSERT_TRUE(m_program->started());
    ASSERT_TRUE(eventually([&] { return !windows_titled(kOverlayTitle, false).empty(); }, 30s))
        << "the program never made its overlay window:\n" << m_program->err();
  }

  void TearDown() override {
    uncover();
    m_program.reset();
    std::error_code ignored;
    fs::remove_all(m_root, ignored);
  }

  std::unique_ptr<ChildProcess> start(std::vector<std::string> args) {
    args.insert(args.begin(), TESSARUNE_BINARY);
    return std::make_unique<ChildProcess>(args, m_env, m_root);
  }

  // Hands `--capture full` to the running program and waits until the main overlay's page has
  // its frame on screen.
  void capture_full() {
    auto second = start({"--capture", "full"});
    ASSERT_EQ(second->wait(15s), 0) << second->err();
    ASSERT_TRUE(m_program->wait_for_err(kFrameOnScreen, 20s))
        << "the overlay page never showed its frame:\n" << m_program->err();
  }

  static std::vector<ScreenRect> monitors() {
    int count = 0;
    XRRMonitorInfo* info = XRRGetMonitors(s_dpy, DefaultRootWindow(s_dpy), True, &count);
    std::vector<ScreenRect> out;
    for (int i = 0; i < count; ++i) out.push_back({info[i].x, info[i].y, info[i].width, info[i].height});
    if (info) XRRFreeMonitors(info);
    std::sort(out.begin(), out.end(), [](const ScreenRect& a, const ScreenRect& b) { return a.x < b.x; });
    return out;
  }

  // An unmanaged window over the display whose background holds the pattern, painted by the
  // server itself.
  static Window cover(const ScreenRect& m) {
    const int screen = DefaultScreen(s_dpy);
    const Window root = RootWindow(s_dpy, screen);
    const auto depth = static_cast<unsigned>(DefaultDepth(s_dpy, screen));
    const Pixmap pixmap = XCreatePixmap(s_dpy, root, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h), depth);
    XImage* image = XCreateImage(s_dpy, DefaultVisual(s_dpy, screen), depth, ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(m.w), static_cast<unsigned>(m.h), 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * m.h));
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) XPutPixel(image, x, y, pattern(m.x + x, m.y + y));
    GC gc = XCreateGC(s_dpy, pixmap, 0, nullptr);
    XPutImage(s_dpy, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h));
    XFreeGC(s_dpy, gc);
    XDestroyImage(image);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixmap = pixmap;
    const Window w = XCreateWindow(s_dpy, root, m.x, m.y, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h),
                                   0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixmap, &attrs);
    XFreePixmap(s_dpy, pixmap);
    XMapRaised(s_dpy, w);
    XSync(s_dpy, False);
    return w;
  }

  // Takes the pictures away: what is on screen from now on is no longer what was frozen.
  void uncover() {
    for (Window w : m_covers) XDestroyWindow(s_dpy, w);
    m_covers.clear();
    XSync(s_dpy, False);
  }

  // The windows with that title (mapped ones only when asked), with their place on the screen.
  static std::vector<std::pair<Window, ScreenRect>> windows_titled(const std::string& title,
                                                                   bool mapped_only) {
    std::vector<std::pair<Window, ScreenRect>> out;
    Window root = DefaultRootWindow(s_dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(s_dpy, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (!XFetchName(s_dpy, children[i], &name) || !name) continue;
      const bool match = title == name;
      XFree(name);
      if (!match) continue;
      XWindowAttributes attrs;
      if (!XGetWindowAttributes(s_dpy, children[i], &attrs)) continue;
      if (mapped_only && attrs.map_state != IsViewable) continue;
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(s_dpy, children[i], root, 0, 0, &x, &y, &child);
      out.push_back({children[i], {x, y, attrs.width, attrs.height}});
    }
    if (children) XFree(children);
    return out;
  }

  static bool overlay_covers(const ScreenRect& m) {
    for (const auto& [w, r] : windows_titled(kOverlayTitle, true))
      if (r.x == m.x && r.y == m.y && r.w == m.w && r.h == m.h) return true;
    return false;
  }

  // How many points of a grid over the display's left middle (where the overlay page draws
  // nothing of its own but its dimming) differ from the frozen picture.
  static int differing_points(const ScreenRect& m, bool may_be_dimmed = false) {
    const int x0 = m.x + 40, x1 = m.x + m.w / 3, y0 = m.y + m.h / 4, y1 = m.y + 3 * m.h / 4;
    XImage* image = XGetImage(s_dpy, DefaultRootWindow(s_dpy), x0, y0, static_cast<unsigned>(x1 - x0),
                              static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
    if (!image) return -1;
    int differing = 0;
    for (int y = y0; y < y1; y += 7)
      for (int x = x0; x < x1; x += 5)
        if (!frozen_at(static_cast<std::uint32_t>(XGetPixel(image, x - x0, y - y0) & 0xFFFFFF), x, y,
                       may_be_dimmed))
          ++differing;
    XDestroyImage(image);
    return differing;
  }

  std::optional<std::string> clipboard(const std::string& target) {
    const std::string out = m_root + "/clipboard.out";
    if (run({"xclip", "-selection", "clipboard", "-t", target, "-o"}, out) != 0) return std::nullopt;
    std::ifstream in(out, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void set_clipboard_text(const std::string& text) {
    const std::string file = m_root + "/clipboard.in";
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_EQ(run({"xclip", "-selection", "clipboard", "-i", file}), 0);
    ASSERT_TRUE(eventually([&] { return clipboard("UTF8_STRING") == text; }, 5s));
  }

  static Display* s_dpy;
  std::string m_root;
  std::map<std::string, std::string> m_env;
  std::vector<ScreenRect> m_monitors;
  std::vector<Window> m_covers;
  std::unique_ptr<ChildProcess> m_program;
};

Display* CaptureTest::s_dpy = nullptr;

TEST_F(CaptureTest, EachDisplayShowsItsFrozenPictureAndEnterCopiesTheDisplay) {
  capture_full();
  uncover();

  const ScreenRect first = m_monitors[0], second = m_monitors[1];
  ASSERT_TRUE(eventually([&] { return overlay_covers(first); }, 10s)) << m_program->err();
  EXPECT_TRUE(eventually([&] { return differing_points(first) == 0; }, 5s))
      << differing_points(first) << " points differ on the display of the press";
  EXPECT_TRUE(eventually([&] { return overlay_covers(second); }, 15s))
      << "no overlay shown on the other display:\n" << m_program->err();
  // The other display starts without a selection, so its page dims it.
  if (overlay_covers(second)) {
    EXPECT_TRUE(eventually([&] { return differing_points(second, true) == 0; }, 5s))
        << differing_points(second, true) << " points differ on the other display";
  }

  ASSERT_EQ(run({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(eventually([&] { return windows_titled(kOverlayTitle, true).empty(); }, 10s))
      << "the overlays stayed after Enter:\n" << m_program->err();
  std::optional<std::string> png;
  ASSERT_TRUE(eventually([&] { return (png = clipboard("image/png")) && !png->empty(); }, 10s))
      << m_program->err();
  auto copied = decode_png(png->data(), png->size());
  ASSERT_TRUE(copied);
  ASSERT_EQ(copied->width, static_cast<std::uint32_t>(first.w));
  ASSERT_EQ(copied->height, static_cast<std::uint32_t>(first.h));
  std::size_t differing = 0;
  for (int y = 0; y < first.h; ++y)
    for (int x = 0; x < first.w; ++x) {
      const std::uint8_t* p = copied->rgba.data() + (static_cast<std::size_t>(y) * first.w + x) * 4u;
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      if (rgb != pattern(first.x + x, first.y + y) || p[3] != 255) ++differing;
    }
  EXPECT_EQ(differing, 0u) << "pixels of the copied display differ from what was on screen";
}

TEST_F(CaptureTest, EscapeClosesTheOverlaysAndLeavesTheClipboardAsItWas) {
  set_clipboard_text("on the clipboard before the capture");
  capture_full();
  ASSERT_TRUE(eventually([&] { return overlay_covers(m_monitors[0]); }, 10s));

  ASSERT_EQ(run({"xdotool", "key", "Escape"}), 0);
  ASSERT_TRUE(eventually([&] { return windows_titled(kOverlayTitle, true).empty(); }, 10s))
      << "the overlays stayed after Escape:\n" << m_program->err();
  EXPECT_EQ(clipboard("UTF8_STRING"), "on the clipboard before the capture");
  EXPECT_EQ(m_program->err().find("copied "), std::string::npos) << m_program->err();
}

TEST_F(CaptureTest, SwitchingADisplayOffDuringACaptureEndsIt) {
  capture_full();
  ASSERT_TRUE(eventually([&] { return overlay_covers(m_monitors[0]); }, 10s));

  ASSERT_EQ(run({"xrandr", "--output", "DUMMY1", "--off"}), 0);
  EXPECT_TRUE(m_program->wait_for_err("the displays changed during a capture; ending it", 10s))
      << m_program->err();
  EXPECT_TRUE(eventually([&] { return windows_titled(kOverlayTitle, true).empty(); }, 10s))
      << "the overlays stayed after the display went:\n" << m_program->err();

  // The display comes back for whatever runs next.
  run({"xrandr", "--output", "DUMMY1", "--mode", "tr_1280x1024", "--right-of", "DUMMY0"});
  run({"xrandr"});
  EXPECT_TRUE(eventually([] { return monitors().size() == 2; }, 5s));
}

}  // namespace
}  // namespace tr::test
