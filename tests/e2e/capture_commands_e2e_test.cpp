// The capture's back end in the real shell on two displays (Xorg with the dummy driver:
// scripts/with-xorg-dummy, DUMMY0 1920x1080 primary, DUMMY1 1280x1024 to its right), driven
// through its commands as the overlay pages call them: the other display's overlay shows its
// frozen picture on that display, a region of it is copied to the clipboard, and closing that
// overlay with the toast puts the toast in the bottom-right corner of that display.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "capture/capture_trigger.h"
#include "capture/png_decode.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/shell.h"

// Xlib last: its macros (None, Status ...) clash with names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace tr::capture {
namespace {

using namespace std::chrono_literals;
using shell::Json;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

const Rect kFirst{0, 0, 1920, 1080};
const Rect kSecond{1920, 0, 1280, 1024};

std::uint32_t pattern(int x, int y) {
  const auto r = static_cast<std::uint32_t>((x * 5 + y) & 0xFF);
  const auto g = static_cast<std::uint32_t>((x ^ (y * 3)) & 0xFF);
  const auto b = static_cast<std::uint32_t>((x / 2 + y * 7) & 0xFF);
  return (r << 16) | (g << 8) | b;
}

// The frozen picture, as it is or dimmed: the overlay page of a display without a selection
// dims it with rgba(8, 9, 12, 0.58) once it has drawn.
bool frozen_at(std::uint32_t actual, int x, int y) {
  if (actual == pattern(x, y)) return true;
  const std::uint32_t want = pattern(x, y);
  const int dim[3] = {8, 9, 12};
  for (int c = 0; c < 3; ++c) {
    const int shift = 16 - 8 * c;
    const double expected = ((want >> shift) & 0xFF) * 0.42 + dim[c] * 0.58;
    if (std::abs(static_cast<int>((actual >> shift) & 0xFF) - expected) > 3) return false;
  }
  return true;
}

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

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// The screen as another X client sees it.
class Screen {
 public:
  Screen() : m_dpy(XOpenDisplay(nullptr)) {}
  ~Screen() {
    uncover();
    if (m_dpy) XCloseDisplay(m_dpy);
  }
  bool open() const { return m_dpy != nullptr; }

  // An unmanaged window over the rectangle whose background holds the pattern.
  void cover(const Rect& m) {
    const int screen = DefaultScreen(m_dpy);
    const Window root = RootWindow(m_dpy, screen);
    const auto depth = static_cast<unsigned>(DefaultDepth(m_dpy, screen));
    const Pixmap pixmap = XCreatePixmap(m_dpy, root, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h), depth);
    XImage* image = XCreateImage(m_dpy, DefaultVisual(m_dpy, screen), depth, ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(m.w), static_cast<unsigned>(m.h), 32, 0);
    image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * m.h));
    for (int y = 0; y < m.h; ++y)
      for (int x = 0; x < m.w; ++x) XPutPixel(image, x, y, pattern(m.x + x, m.y + y));
    GC gc = XCreateGC(m_dpy, pixmap, 0, nullptr);
    XPutImage(m_dpy, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h));
    XFreeGC(m_dpy, gc);
    XDestroyImage(image);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixmap = pixmap;
    const Window w = XCreateWindow(m_dpy, root, m.x, m.y, static_cast<unsigned>(m.w), static_cast<unsigned>(m.h),
                                   0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWOverrideRedirect | CWBackPixmap, &attrs);
    XFreePixmap(m_dpy, pixmap);
    XMapRaised(m_dpy, w);
    XSync(m_dpy, False);
    m_covers.push_back(w);
  }
  void uncover() {
    for (Window w : m_covers) XDestroyWindow(m_dpy, w);
    m_covers.clear();
    XSync(m_dpy, False);
  }

  // Where the mapped top-level windows with that title are.
  std::vector<Rect> mapped(const std::string& title) {
    std::vector<Rect> out;
    Window root = DefaultRootWindow(m_dpy), parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(m_dpy, root, &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
      char* name = nullptr;
      if (!XFetchName(m_dpy, children[i], &name) || !name) continue;
      const bool match = title == name;
      XFree(name);
      XWindowAttributes attrs;
      if (!match || !XGetWindowAttributes(m_dpy, children[i], &attrs) || attrs.map_state != IsViewable)
        continue;
      int x = 0, y = 0;
      Window child = 0;
      XTranslateCoordinates(m_dpy, children[i], root, 0, 0, &x, &y, &child);
      out.push_back({x, y, attrs.width, attrs.height});
    }
    if (children) XFree(children);
    return out;
  }

  // How many points of a grid inside the rectangle fail `check`.
  int differing(const Rect& r, const std::function<bool(std::uint32_t, int, int)>& check) {
    XImage* image = XGetImage(m_dpy, DefaultRootWindow(m_dpy), r.x, r.y, static_cast<unsigned>(r.w),
                              static_cast<unsigned>(r.h), AllPlanes, ZPixmap);
    if (!image) return -1;
    int count = 0;
    for (int y = 0; y < r.h; y += 9)
      for (int x = 0; x < r.w; x += 7)
        if (!check(static_cast<std::uint32_t>(XGetPixel(image, x, y) & 0xFFFFFF), r.x + x, r.y + y)) ++count;
    XDestroyImage(image);
    return count;
  }

  void warp(int x, int y) {
    XWarpPointer(m_dpy, None, DefaultRootWindow(m_dpy), 0, 0, 0, 0, x, y);
    XSync(m_dpy, False);
  }

 private:
  Display* m_dpy;
  std::vector<Window> m_covers;
};

struct Caught : shell::Responder {
  std::promise<Result<shell::Answer>> done;
  void resolve(shell::Answer a) override { done.set_value(std::move(a)); }
  void reject(std::string text) override { done.set_value(fail(std::move(text))); }
};

class CaptureCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", "/tmp/tessarune-capture-commands-data", 1);
    run({"xrandr"});  // a full query: every client starts from the same arrangement
    app::register_commands(m_table);
    m_table.freeze();
  }

  // Runs the command on the main thread as the window `label` calls it.
  Result<shell::Answer> call(shell::App& app, const std::string& command, Json args,
                             const std::string& label) {
    auto caught = std::make_shared<Caught>();
    auto answer = caught->done.get_future();
    app.post_main([&, caught, args] {
      shell::Invoke invoke;
      invoke.command = command;
      invoke.args = args;
      invoke.window_label = label;
      invoke.responder = caught;
      if (!m_table.dispatch(app, std::move(invoke))) caught->reject("not found");
    });
    return answer.get();
  }

  template <class F>
  auto on_main(shell::App& app, F work) {
    auto done = std::make_shared<std::promise<decltype(work())>>();
    auto answer = done->get_future();
    app.post_main([done, work] { done->set_value(work()); });
    return answer.get();
  }

  shell::CommandTable m_table;
};

TEST_F(CaptureCommands, TheOtherDisplaysOverlayCopiesAndClosesWithTheToastOnItsDisplay) {
  Screen screen;
  ASSERT_TRUE(screen.open()) << "no X server (run under scripts/with-xorg-dummy)";
  screen.cover(kFirst);
  screen.cover(kSecond);
  screen.warp(200, 200);

  shell::ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  config.start_windows = {config::start_window()};
  config.commands = &m_table;
  auto made = shell::create_app(std::move(config));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  auto state = std::make_shared<app::AppState>();
  app.manage(state);

  auto scenario_body = [&] {
    app.post_main([&app] { start_capture(app, CaptureMode::Full); });
    // The other display is frozen on a thread of its own and gets its window on the main one.
    ASSERT_TRUE(eventually([&] { return on_main(app, [&] { return app.window("overlay-1") != nullptr; }); }, 20s));
    screen.uncover();
    ASSERT_TRUE(eventually([&] { return !screen.mapped("Tessarune capture").empty(); }, 10s));
    EXPECT_EQ(screen.mapped("Tessarune capture"), std::vector<Rect>{kFirst})
        << "only the overlay of the press shows before its page asks";

    auto shown = call(app, "show_overlay", Json::object(), "overlay-1");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(eventually([&] { return screen.mapped("Tessarune capture").size() == 2; }, 10s));
    const auto overlays = screen.mapped("Tessarune capture");
    EXPECT_NE(std::find(overlays.begin(), overlays.end(), kSecond), overlays.end())
        << "the other display's overlay is not on that display";
    EXPECT_TRUE(eventually([&] { return screen.differing(kSecond, frozen_at) == 0; }, 10s))
        << screen.differing(kSecond, frozen_at) << " points differ from the frozen picture";

    auto copied = call(app, "copy_region", {{"region", {{"x", 100}, {"y", 50}, {"w", 300}, {"h", 200}}}},
                       "overlay-1");
    ASSERT_TRUE(copied) << copied.error();
    const std::string file = "/tmp/tessarune-capture-commands-" + std::to_string(::getpid()) + ".png";
    ASSERT_EQ(run({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, file), 0);
    std::ifstream in(file, std::ios::binary);
    const std::string png((std::istreambuf_iterator<char>(in)), {});
    std::remove(file.c_str());
    auto decoded = test::decode_png(png.data(), png.size());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 300u);
    ASSERT_EQ(decoded->height, 200u);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 300; ++x) {
        const std::uint8_t* p = decoded->rgba.data() + (static_cast<std::size_t>(y) * 300 + x) * 4u;
        const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        if (rgb != pattern(kSecond.x + 100 + x, kSecond.y + 50 + y)) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "the copied region differs from the frozen display";

    auto hidden = call(app, "hide_overlay", {{"toast", true}}, "overlay-1");
    ASSERT_TRUE(hidden) << hidden.error();
    EXPECT_TRUE(eventually([&] { return screen.mapped("Tessarune capture").empty(); }, 10s));
    EXPECT_TRUE(eventually([&] { return screen.mapped("Tessarune").size() == 1; }, 10s));
    const auto toast = screen.mapped("Tessarune");
    ASSERT_EQ(toast.size(), 1u);
    EXPECT_EQ(toast[0], (Rect{kSecond.x + kSecond.w - 426, kSecond.y + kSecond.h - 144, 414, 132}));

    auto expired = call(app, "get_frame", Json::object(), "overlay-1");
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error(), "This capture has expired. Press the shortcut to take a new one.");
    auto closed = call(app, "close_toast", Json::object(), "toast");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(eventually([&] { return screen.mapped("Tessarune").empty(); }, 10s));
  };
  std::thread scenario([&] {
    scenario_body();
    app.exit(0);
  });
  EXPECT_EQ(app.run(), 0);
  scenario.join();
}

}  // namespace
}  // namespace tr::capture
