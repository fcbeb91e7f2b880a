// The capture's back end in the real shell on two displays (Xorg with the dummy driver:
// scripts/with-xorg-dummy, DUMMY0 1920x1080 primary, DUMMY1 1280x1024 to its right), driven
// through its commands as the overlay pages call them: the other display's overlay shows its
// frozen picture on that display, a region of it is copied to the clipboard, and closing that
// overlay with the toast puts the toast in the bottom-right corner of that display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "app/app_state.h"
#include "app/commands.h"
#include "app/start_window.h"
#include "capture/capture_trigger.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/shell.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/main_thread_calls.h"
#include "support/overlay_dimming.h"
#include "support/png_decode.h"
#include "support/x11_windows.h"

namespace tr::capture {

using settings::CaptureMode;
namespace {

using namespace std::chrono_literals;
using shell::Json;
using test::eventually;
using test::on_main;
using test::run_tool;
using Rect = test::ScreenRect;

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
  return actual == pattern(x, y) || test::dimmed_from(actual, pattern(x, y));
}

class CaptureCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("XDG_DATA_HOME", "/tmp/tessarune-capture-commands-data", 1);
    run_tool({"xrandr"});  // a full query: every client starts from the same arrangement
    app::register_commands(m_table);
    m_table.freeze();
  }

  // Runs the command on the main thread as the window `label` calls it.
  Result<shell::Answer> call(shell::App& app, const std::string& command, Json args,
                             const std::string& label) {
    return test::call_on_main(m_table, app, command, std::move(args), label);
  }

  shell::CommandTable m_table;
};

TEST_F(CaptureCommands, TheOtherDisplaysOverlayCopiesAndClosesWithTheToastOnItsDisplay) {
  test::X11Windows screen;
  ASSERT_TRUE(screen.ok()) << "no X server (run under scripts/with-xorg-dummy)";
  screen.cover(kFirst, pattern);
  screen.cover(kSecond, pattern);
  screen.warp_pointer(200, 200);

  auto made = shell::create_app(test::page_shell_config(m_table, {app::start_window()}));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  auto state = std::make_shared<app::AppState>();
  app::manage_app_state(app, state);

  auto scenario_body = [&] {
    app.post_main([&app] { start_capture(app, CaptureMode::Full); });
    // The other display is frozen on a thread of its own and gets its window on the main one.
    ASSERT_TRUE(eventually([&] { return on_main(app, [&] { return app.window("overlay-1") != nullptr; }); }, 20s));
    screen.uncover();
    ASSERT_TRUE(eventually([&] { return !screen.viewable("Tessarune capture").empty(); }, 10s));
    EXPECT_EQ(screen.viewable("Tessarune capture"), std::vector<Rect>{kFirst})
        << "only the overlay of the press shows before its page asks";

    auto shown = call(app, "show_overlay", Json::object(), "overlay-1");
    ASSERT_TRUE(shown) << shown.error();
    EXPECT_TRUE(eventually([&] { return screen.viewable("Tessarune capture").size() == 2; }, 10s));
    const auto overlays = screen.viewable("Tessarune capture");
    EXPECT_NE(std::find(overlays.begin(), overlays.end(), kSecond), overlays.end())
        << "the other display's overlay is not on that display";
    EXPECT_TRUE(eventually([&] { return screen.count_differing(kSecond, 7, 9, frozen_at) == 0; }, 10s))
        << screen.count_differing(kSecond, 7, 9, frozen_at) << " points differ from the frozen picture";

    auto copied = call(app, "copy_region", {{"region", {{"x", 100}, {"y", 50}, {"w", 300}, {"h", 200}}}},
                       "overlay-1");
    ASSERT_TRUE(copied) << copied.error();
    const std::string file = "/tmp/tessarune-capture-commands-" + std::to_string(::getpid()) + ".png";
    ASSERT_EQ(run_tool({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, file), 0);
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
    EXPECT_TRUE(eventually([&] { return screen.viewable("Tessarune capture").empty(); }, 10s));
    EXPECT_TRUE(eventually([&] { return screen.viewable("Tessarune").size() == 1; }, 10s));
    const auto toast = screen.viewable("Tessarune");
    ASSERT_EQ(toast.size(), 1u);
    EXPECT_EQ(toast[0], (Rect{kSecond.x + kSecond.w - 426, kSecond.y + kSecond.h - 144, 414, 132}));

    auto expired = call(app, "get_frame", Json::object(), "overlay-1");
    ASSERT_FALSE(expired);
    EXPECT_EQ(expired.error(), "This capture has expired. Press the shortcut to take a new one.");
    auto closed = call(app, "close_toast", Json::object(), "toast");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(eventually([&] { return screen.viewable("Tessarune").empty(); }, 10s));
  };
  EXPECT_EQ(test::run_scenario(app, scenario_body), 0);
}

}  // namespace
}  // namespace tr::capture
