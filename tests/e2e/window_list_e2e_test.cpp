// The window list read from a real X server (Xvfb, which runs no window manager): windows made
// here at known places, owned (by their _NET_WM_PID) by a `sleep` started here, by this process
// or by nobody known; the root's children when no window manager runs, the stacking list of
// an EWMH manager when the test plays one; and `list_windows` as the overlay calls it.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "capture/overlay_windows.h"
#include "capture/window_list_commands.h"
#include "platform/window_list.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

// Xlib last: its macros clash with names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

// Each test puts windows on the X screen through one `Desktop` connection, asks for the list, and
// compares entries, order included, with values worked out by hand. `Sleeper` supplies a living
// process whose pid the windows can carry, and the fixture holds one of each. The list is read
// without being handed that connection, so `Desktop` ends each change with XSync; the server has
// then carried it out before the reading starts. The command tests add a held frame, whose bounds
// choose the display being asked about.
extern char** environ;

namespace tr::platform {
namespace {

constexpr ScreenRect kScreen{0, 0, 1920, 1080};  // the whole Xvfb screen

// Another process to own windows: `sleep`, stopped at the end.
class Sleeper {
 public:
  Sleeper() {
    char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
    // posix_spawnp returns an error number on failure and may leave the pid undefined, so it is
    // put back to 0, the value that the destructor and `SetUp` test for.
    if (posix_spawnp(&m_pid, "sleep", nullptr, nullptr, argv, environ) != 0) m_pid = 0;
  }
  ~Sleeper() {
    // The guard matters because kill with pid 0 would signal the whole process group, this test
    // included. The wait afterwards reaps the child, so no zombie is left behind.
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
  }
  long pid() const { return m_pid; }

 private:
  pid_t m_pid = 0;
};

// A connection of its own that makes top-level windows and, when asked, plays an EWMH window
// manager's part on the root window. Everything it made goes with it.
class Desktop {
 public:
  // Opens the display named by DISPLAY and gets null when that fails. Check `ok()` before any
  // other call, since the rest use the connection unchecked.
  Desktop() : m_dpy(XOpenDisplay(nullptr)) {}
  ~Desktop() {
    if (!m_dpy) return;
    // The server destroys this client's windows when the connection closes, but properties on the
    // root window outlive it. Left in place, they would show the next test a stacking list from a
    // manager that is gone. Deleting a property that was never set does no harm.
    XDeleteProperty(m_dpy, root(), atom("_NET_CLIENT_LIST_STACKING"));
    XDeleteProperty(m_dpy, root(), atom("_NET_SUPPORTING_WM_CHECK"));
    XCloseDisplay(m_dpy);
  }
  // A copy would close the same connection a second time.
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  bool ok() const { return m_dpy != nullptr; }
  ::Window root() const { return DefaultRootWindow(m_dpy); }
  // False asks the server to create the atom if no client has used the name yet.
  Atom atom(const char* name) { return XInternAtom(m_dpy, name, False); }

  // A mapped window at (x, y) of w × h, with _NET_WM_PID when a pid is given and its title as
  // _NET_WM_NAME (UTF-8).
  ::Window make(int x, int y, unsigned w, unsigned h, std::optional<long> pid,
                const std::string& title = "") {
    // A border of 0 keeps the window's outline at exactly w × h, so expected rectangles need no
    // correction for it.
    const ::Window win = XCreateSimpleWindow(m_dpy, root(), x, y, w, h, 0, 0, 0xFFFFFF);
    // Without a window manager the window stays where it was made; the size hints say so too.
    XSizeHints hints{};
    hints.flags = USPosition | USSize;
    hints.x = x, hints.y = y, hints.width = static_cast<int>(w), hints.height = static_cast<int>(h);
    XSetWMNormalHints(m_dpy, win, &hints);
    // Without a pid the property is absent altogether, not zero; likewise an empty title leaves
    // _NET_WM_NAME unset. Tests of unknown owners and of the older title property depend on this.
    if (pid) set_cardinals(win, "_NET_WM_PID", {*pid});
    if (!title.empty())
      XChangeProperty(m_dpy, win, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(title.data()),
                      static_cast<int>(title.size()));
    // A new window starts on top of its siblings, so the last one made is the frontmost.
    XMapWindow(m_dpy, win);
    XSync(m_dpy, False);
    return win;
  }
  void set_cardinals(::Window win, const char* name, std::vector<long> values) {
    // For format 32 Xlib reads an array of C long, even where long has 64 bits, which is why the
    // values are not 32-bit integers. The last argument counts elements, not bytes.
    XChangeProperty(m_dpy, win, atom(name), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(m_dpy, False);
  }
  void set_wm_name(::Window win, const std::string& latin1) {
    // The type STRING means Latin-1, so the bytes given here must not be UTF-8.
    XChangeProperty(m_dpy, win, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(latin1.data()),
                    static_cast<int>(latin1.size()));
    XSync(m_dpy, False);
  }
  // Minimised as an EWMH window manager marks it.
  void set_hidden(::Window win) {
    // HIDDEN comes second on purpose of the check: a reader that looked at the first atom alone
    // would take the window for a visible one.
    const long state[] = {static_cast<long>(atom("_NET_WM_STATE_ABOVE")),
                          static_cast<long>(atom("_NET_WM_STATE_HIDDEN"))};
    XChangeProperty(m_dpy, win, atom("_NET_WM_STATE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    XSync(m_dpy, False);
  }
  // Minimised in the ICCCM sense: WM_STATE IconicState.
  void set_iconic(::Window win) {
    // WM_STATE holds the state and then an icon window, here 0 for none. The property's type is
    // the atom WM_STATE as well.
    const long state[] = {IconicState, 0};
    XChangeProperty(m_dpy, win, atom("WM_STATE"), atom("WM_STATE"), 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(state), 2);
    XSync(m_dpy, False);
  }
  void set_type(::Window win, const char* type) {
    const long value = static_cast<long>(atom(type));
    XChangeProperty(m_dpy, win, atom("_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&value), 1);
    XSync(m_dpy, False);
  }
  void raise(::Window win) {
    XRaiseWindow(m_dpy, win);
    XSync(m_dpy, False);
  }
  // Plays the window manager: a check window that names itself, and the stacking list
  // (bottom to top). Without `alive` the check window is missing, as after the manager quit.
  void set_stacking(const std::vector<::Window>& bottom_to_top, bool alive = true) {
    if (alive) {
      // The check window is never mapped, and it lasts as long as this connection, so the manager
      // counts as alive until the `Desktop` goes.
      const ::Window check = XCreateSimpleWindow(m_dpy, root(), -10, -10, 1, 1, 0, 0, 0);
      set_windows(check, "_NET_SUPPORTING_WM_CHECK", {check});
      set_windows(root(), "_NET_SUPPORTING_WM_CHECK", {check});
    }
    set_windows(root(), "_NET_CLIENT_LIST_STACKING", bottom_to_top);
  }

 private:
  void set_windows(::Window on, const char* name, const std::vector<::Window>& list) {
    // Window ids are unsigned long; they are copied to long for the format 32 layout described at
    // `set_cardinals`.
    std::vector<long> values(list.begin(), list.end());
    XChangeProperty(m_dpy, on, atom(name), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()),
                    static_cast<int>(values.size()));
    XSync(m_dpy, False);
  }

  ::Display* m_dpy;
};

WindowEntry entry(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
                  std::string app, std::string title) {
  return WindowEntry{x, y, w, h, std::move(app), std::move(title)};
}

// Keeps the list's order, so one comparison checks both which windows are listed and how they are
// stacked.
std::vector<std::string> titles(const WindowList& list) {
  std::vector<std::string> out;
  for (const auto& w : list.windows) out.push_back(w.title);
  return out;
}

struct WindowListTest : ::testing::Test {
  void SetUp() override {
    // A fatal failure in `SetUp` keeps the test body from running, so no test draws on a null
    // display or uses pid 0 as an owner.
    ASSERT_TRUE(desktop.ok()) << "no X display";
    ASSERT_GT(other.pid(), 0) << "sleep did not start";
  }
  Desktop desktop;
  Sleeper other;
};

TEST_F(WindowListTest, WithoutAWindowManagerListsTheRootsChildrenFrontToBack) {
  desktop.make(100, 100, 300, 200, other.pid(), "Bottom");
  desktop.make(150, 150, 300, 200, other.pid(), "Middle");
  desktop.make(200, 200, 300, 200, other.pid(), "Top");
  const auto list = list_top_windows(kScreen);
  EXPECT_EQ(list.display_width, 1920u);
  EXPECT_EQ(list.display_height, 1080u);
  ASSERT_EQ(list.windows.size(), 3u);
  EXPECT_EQ(list.windows[0], entry(200, 200, 300, 200, "sleep", "Top"));
  EXPECT_EQ(list.windows[2], entry(100, 100, 300, 200, "sleep", "Bottom"));
}

TEST_F(WindowListTest, RaisingAWindowBringsItToTheFront) {
  const auto bottom = desktop.make(100, 100, 300, 200, other.pid(), "Bottom");
  desktop.make(150, 150, 300, 200, other.pid(), "Top");
  desktop.raise(bottom);
  EXPECT_EQ(titles(list_top_windows(kScreen)), (std::vector<std::string>{"Bottom", "Top"}));
}

TEST_F(WindowListTest, KeepsOnlyTheVisiblePartOnTheAskingDisplay) {
  // Two displays side by side as the caller sees them; the X screen is one.
  const ScreenRect left{0, 0, 1000, 1080}, right{1000, 0, 920, 1080};
  // Covers x 900 to 1100. The left display gets 900 to 1000, 100 wide; the right one gets the
  // other 100, and its x becomes 1000 − 1000 = 0 because positions are relative to the display
  // asked about.
  desktop.make(900, 100, 200, 150, other.pid(), "Across");
  desktop.make(1200, 300, 100, 100, other.pid(), "Right only");
  // Covers x −50 to 70 and y 1000 to 1200, so clipping leaves x 0, width 70 and height 1080 − 1000
  // = 80.
  desktop.make(-50, 1000, 120, 200, other.pid(), "Corner");

  const auto on_left = list_top_windows(left);
  EXPECT_EQ(on_left.display_width, 1000u);
  EXPECT_EQ(on_left.windows,
            (std::vector<WindowEntry>{entry(0, 1000, 70, 80, "sleep", "Corner"),
                                      entry(900, 100, 100, 150, "sleep", "Across")}));
  const auto on_right = list_top_windows(right);
  EXPECT_EQ(on_right.display_width, 920u);
  EXPECT_EQ(on_right.windows,
            (std::vector<WindowEntry>{entry(200, 300, 100, 100, "sleep", "Right only"),
                                      entry(0, 100, 100, 150, "sleep", "Across")}));
}

// The minimum applies to what is left after clipping, not to the window's own size. A 200 wide
// window at x 1881 shows 1920 − 1881 = 39 columns and is dropped, while at 1880 it shows 40 and
// stays. Downwards the same limit falls between y 1041 and 1040.
TEST_F(WindowListTest, NeedsFortyPixelsEachWayOnTheDisplay) {
  struct Case {
    int x, y;
    unsigned w, h;
    bool listed;
  } cases[] = {
      {100, 100, 39, 200, false}, {100, 100, 40, 200, true},  {100, 100, 200, 39, false},
      {100, 100, 200, 40, true},  {1881, 100, 200, 200, false}, {1880, 100, 200, 200, true},
      {100, 1041, 200, 200, false}, {100, 1040, 200, 200, true},
  };
  for (const auto& c : cases) {
    Desktop own;  // each case on its own, gone after it
    own.make(c.x, c.y, c.w, c.h, other.pid(), "Probe");
    const auto list = list_top_windows(kScreen);
    EXPECT_EQ(list.windows.size(), c.listed ? 1u : 0u)
        << c.x << "," << c.y << " " << c.w << "x" << c.h;
  }
}

// All five windows are mapped and large enough, so each of the four missing ones is left out for
// its own reason: the pid, the EWMH state, the ICCCM state or the window type.
TEST_F(WindowListTest, LeavesOutOwnMinimisedAndDesktopWindows) {
  desktop.make(100, 100, 300, 200, static_cast<long>(::getpid()), "Own");
  desktop.set_hidden(desktop.make(110, 110, 300, 200, other.pid(), "Hidden"));
  desktop.set_iconic(desktop.make(120, 120, 300, 200, other.pid(), "Iconic"));
  desktop.set_type(desktop.make(0, 0, 1920, 1080, other.pid(), "Desktop"),
                   "_NET_WM_WINDOW_TYPE_DESKTOP");
  desktop.make(130, 130, 300, 200, other.pid(), "Shown");
  EXPECT_EQ(titles(list_top_windows(kScreen)), (std::vector<std::string>{"Shown"}));
}

TEST_F(WindowListTest, NamesTheOwnersProgramAndNothingForAnUnknownOwner) {
  desktop.make(100, 100, 300, 200, other.pid(), "Known");
  desktop.make(110, 110, 300, 200, std::nullopt, "No pid");
  // This pid is positive in 32 bits but far above the largest that Linux hands out, so no process
  // can have it. The window must still be listed, with an empty program name.
  desktop.make(120, 120, 300, 200, 0x7FFFFFF0L, "No such process");
  const auto list = list_top_windows(kScreen);
  ASSERT_EQ(list.windows.size(), 3u);
  EXPECT_EQ(list.windows[0].app, "");
  EXPECT_EQ(list.windows[0].title, "No such process");
  EXPECT_EQ(list.windows[1].app, "");
  EXPECT_EQ(list.windows[2].app, "sleep");
}

TEST_F(WindowListTest, ReadsTheTitleInUtf8FromEitherName) {
  const auto both = desktop.make(100, 100, 300, 200, other.pid(), "Fenêtre ✓");
  // _NET_WM_NAME is already set, so "Old" must not appear in the result.
  desktop.set_wm_name(both, "Old");
  const auto latin1 = desktop.make(110, 110, 300, 200, other.pid());
  // WM_NAME is this window's sole title. Its Latin-1 byte E4 has to come back as the UTF-8 pair C3
  // A4.
  desktop.set_wm_name(latin1, "G\xE4mma");
  desktop.make(120, 120, 300, 200, other.pid());
  EXPECT_EQ(titles(list_top_windows(kScreen)),
            (std::vector<std::string>{"", "G\xC3\xA4mma", "Fen\xC3\xAAtre \xE2\x9C\x93"}));
}

TEST_F(WindowListTest, FollowsTheWindowManagersStackingListWithFrameExtents) {
  const auto a = desktop.make(100, 100, 300, 200, other.pid(), "A");
  const auto b = desktop.make(150, 150, 300, 200, other.pid(), "B");
  desktop.make(200, 200, 300, 200, other.pid(), "Not managed");
  // The frame widens the entry on all sides: x 100 − 5 = 95, y 100 − 30 = 70, width 300 + 5 + 6 =
  // 311, height 200 + 30 + 7 = 237.
  desktop.set_cardinals(a, "_NET_FRAME_EXTENTS", {5, 6, 30, 7});  // left, right, top, bottom
  // A is on top here although B was made later, so the expected order can come from this list
  // alone. The third window is not in it and must be missing from the answer.
  desktop.set_stacking({b, a});
  const auto list = list_top_windows(kScreen);
  EXPECT_EQ(list.windows, (std::vector<WindowEntry>{entry(95, 70, 311, 237, "sleep", "A"),
                                                    entry(150, 150, 300, 200, "sleep", "B")}));
}

TEST_F(WindowListTest, IgnoresTheStackingListOfAManagerThatHasGone) {
  const auto a = desktop.make(100, 100, 300, 200, other.pid(), "A");
  desktop.make(150, 150, 300, 200, other.pid(), "B");
  // The list names A alone; B in the answer shows that the root's children were read instead.
  desktop.set_stacking({a}, false);
  EXPECT_EQ(titles(list_top_windows(kScreen)), (std::vector<std::string>{"B", "A"}));
}

// ---- The command ---------------------------------------------------------------------------

struct ListWindowsCommand : WindowListTest {
  test::StateFixture f{capture::register_window_list_commands};

  // Stores a frame under "overlay", replacing an earlier one. Without it the command answers with
  // the expired error.
  void hold_frame(ScreenRect bounds) {
    capture::CapturedFrame frame;
    frame.image = ScreenFrame::allocate(bounds.width, bounds.height);
    frame.bounds = bounds;
    (**f.state->frames.lock())["overlay"] = frame;
  }
};

TEST_F(ListWindowsCommand, AnswersTheWindowsOnTheOverlaysDisplayAndLogsTheCount) {
  // The display starts at x 1000, so Alpha at 1100 is answered as 100. The other window ends at
  // 400 and is left out.
  hold_frame({1000, 0, 920, 1080});
  desktop.make(1100, 50, 300, 200, other.pid(), "Alpha");
  desktop.make(100, 50, 300, 200, other.pid(), "On the other display");
  test::StderrCapture log;
  auto answer = f.app.call(f.table, "list_windows");
  const std::string logged = log.text();
  ASSERT_TRUE(answer) << answer.error();
  // The text is compared exactly, so key order and spacing count too.
  EXPECT_EQ(answer->json_text,
            R"({"displayWidth":920,"displayHeight":1080,"windows":[)"
            R"({"x":100,"y":50,"w":300,"h":200,"app":"sleep","title":"Alpha"}]})");
  // The time taken varies, so the log is matched on either side of the number.
  EXPECT_NE(logged.find("[tessarune] INFO listed 1 windows in "), std::string::npos) << logged;
  EXPECT_NE(logged.find(" ms\n"), std::string::npos) << logged;
}

TEST_F(ListWindowsCommand, AnswersTheDisplaysSizeWhenNoWindowQualifies) {
  hold_frame({0, 0, 1920, 1080});
  desktop.make(100, 100, 300, 200, static_cast<long>(::getpid()), "Own");
  auto answer = f.app.call(f.table, "list_windows");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->json_text, R"({"displayWidth":1920,"displayHeight":1080,"windows":[]})");
}

TEST_F(ListWindowsCommand, HasExpiredWithoutAFrame) {
  const std::string expired = "This capture has expired. Press the shortcut to take a new one.";
  auto before = f.app.call(f.table, "list_windows");
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error(), expired);
  // The success in between shows that closing the overlays, not some other failure, brings the
  // error back.
  hold_frame({0, 0, 1920, 1080});
  ASSERT_TRUE(f.app.call(f.table, "list_windows"));
  capture::close_overlays(f.app, std::nullopt);
  auto after = f.app.call(f.table, "list_windows");
  ASSERT_FALSE(after);
  EXPECT_EQ(after.error(), expired);
}

}  // namespace
}  // namespace tr::platform
