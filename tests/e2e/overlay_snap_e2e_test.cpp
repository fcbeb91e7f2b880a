// Snapping and the window list in the real shell, called as the overlay page calls them during
// a capture: the rectangle under the pointer in the frozen picture, the windows on the overlay's
// display without the program's own (the overlay itself), and both expired once the overlay
// has closed.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include <X11/Xatom.h>
#include "app/app_state.h"
#include "app/commands.h"
#include "app/start_window.h"
#include "capture/capture_trigger.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/shell.h"
#include "support/eventually.h"
#include "support/main_thread_calls.h"
#include "support/x11_windows.h"

extern char** environ;

namespace tr::capture {

using settings::CaptureMode;
namespace {

using namespace std::chrono_literals;
using shell::Json;
using test::eventually;

constexpr const char* kExpired = "This capture has expired. Press the shortcut to take a new one.";

// A light screen with a box outlined in dark at columns 500 and 700, rows 300 and 420.
std::uint32_t boxed(int x, int y) {
  const bool line = ((x == 500 || x == 700) && y >= 300 && y <= 420) ||
                    ((y == 300 || y == 420) && x >= 500 && x <= 700);
  return line ? 0x282828 : 0xDCDCDC;
}

TEST(OverlaySnap, SnapsAndListsWindowsDuringACaptureAndExpiresAfterIt) {
  ::setenv("XDG_DATA_HOME", "/tmp/tessarune-overlay-snap-data", 1);
  test::X11Windows screen;
  ASSERT_TRUE(screen.ok()) << "no X server (run under scripts/with-xvfb)";
  screen.cover({0, 0, 1920, 1080}, boxed);

  // A window of another program: `sleep` stands in for its process.
  pid_t other = 0;
  char* argv[] = {const_cast<char*>("sleep"), const_cast<char*>("600"), nullptr};
  ASSERT_EQ(posix_spawnp(&other, "sleep", nullptr, nullptr, argv, environ), 0);
  ::Display* dpy = screen.display();
  const ::Window foreign =
      XCreateSimpleWindow(dpy, screen.root(), 1000, 600, 400, 300, 0, 0, 0xFFFFFF);
  const long pid = other;
  XChangeProperty(dpy, foreign, XInternAtom(dpy, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XStoreName(dpy, foreign, "Foreign");
  XMapWindow(dpy, foreign);
  XSync(dpy, False);
  screen.warp_pointer(600, 360);

  shell::CommandTable table;
  app::register_commands(table);
  table.freeze();
  auto made = shell::create_app(test::page_shell_config(table, {app::start_window()}));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  auto state = std::make_shared<app::AppState>();
  app::manage_app_state(app, state);
  auto call = [&](const std::string& command, Json args) {
    return test::call_on_main(table, app, command, std::move(args), "overlay");
  };

  auto scenario = [&] {
    app.post_main([&app] { start_capture(app, CaptureMode::Region); });
    ASSERT_TRUE(eventually([&] { return !screen.viewable("Tessarune capture").empty(); }, 20s));

    auto snapped = call("snap_at", {{"x", 600}, {"y", 360}});
    ASSERT_TRUE(snapped) << snapped.error();
    EXPECT_EQ(snapped->json_text, R"({"x":501,"y":301,"w":199,"h":119})");

    auto listed = call("list_windows", Json::object());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->json_text,
              R"({"displayWidth":1920,"displayHeight":1080,"windows":[)"
              R"({"x":1000,"y":600,"w":400,"h":300,"app":"sleep","title":"Foreign"}]})");

    ASSERT_TRUE(call("hide_overlay", {{"toast", false}}));
    for (const char* command : {"snap_at", "list_windows"}) {
      auto expired = call(command, {{"x", 600}, {"y", 360}});
      ASSERT_FALSE(expired) << command;
      EXPECT_EQ(expired.error(), kExpired) << command;
    }
  };
  std::thread thread([&] {
    scenario();
    app.exit(0);
  });
  EXPECT_EQ(app.run(), 0);
  thread.join();
  ::kill(other, SIGTERM);
  ::waitpid(other, nullptr, 0);
}

}  // namespace
}  // namespace tr::capture
