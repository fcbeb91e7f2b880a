// The toast as a person meets it, with the real program under Xvfb (one 1920 × 1080 display):
// Enter in the overlay shows the toast in the bottom-right corner with the capture's preview;
// its preview dragged onto another application's window (a small GTK window accepting
// `text/uri-list`) delivers a PNG equal to the capture, which is still there whole for a target
// that reads it only after the next capture was copied; the toast leaves by itself after its
// hold time but stays while the pointer rests on it. And, in the real shell: a capture reopened
// from its kept file in Recent captures shows the same picture in the toast and on the
// clipboard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "app/commands.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "delivery/drag_thumbnail.h"
#include "delivery/last_capture.h"
#include "delivery/recent_open.h"
#include "shell/shell.h"
#include "support/main_thread_calls.h"
#include "support/png_decode.h"

// Last: they bring in Xlib, whose macros clash with names in the headers above.
#include "support/program_fixture.h"

#ifndef TOAST_DROP_TARGET
#error "TOAST_DROP_TARGET must name the drop target helper"
#endif

namespace tr::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kToastTitle = "Tessarune";
constexpr const char* kDropTitle = "Tessarune drop target";
const ScreenRect kDisplay{0, 0, 1920, 1080};
// 12 logical pixels in from the display's bottom-right corner, 414 × 132.
const ScreenRect kToast{1920 - 426, 1080 - 144, 414, 132};
// The middle of the preview box (96 × 72 beside the card's 12 px margin and 11 px inset), in the
// toast window.
constexpr int kPreviewX = 12 + 11 + 48, kPreviewY = 132 - 12 - 11 - 36;

std::uint32_t pattern(int x, int y) {
  const auto r = static_cast<std::uint32_t>((x * 3 + y * 5) & 0xFF);
  const auto g = static_cast<std::uint32_t>((x ^ (y * 7)) & 0xFF);
  const auto b = static_cast<std::uint32_t>((x / 3 + y * 2) & 0xFF);
  return (r << 16) | (g << 8) | b;
}

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// How many pixels of a decoded PNG differ from pattern (or are not opaque).
std::size_t differing_from_pattern(const DecodedPng& png) {
  std::size_t differing = 0;
  for (std::uint32_t y = 0; y < png.height; ++y)
    for (std::uint32_t x = 0; x < png.width; ++x) {
      const std::uint8_t* p = png.rgba.data() + (std::size_t{y} * png.width + x) * 4u;
      const std::uint32_t rgb = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
      if (rgb != pattern(static_cast<int>(x), static_cast<int>(y)) || p[3] != 255) ++differing;
    }
  return differing;
}

// How many different colours the screen shows in the area: a preview of the varied pattern
// brings hundreds, an empty card a handful.
std::size_t colours_in(X11Windows& screen, const ScreenRect& area) {
  std::set<std::uint32_t> seen;
  screen.count_differing(area, 1, 1, [&](std::uint32_t rgb, int, int) {
    seen.insert(rgb);
    return true;
  });
  return seen.size();
}

void screenshot(const std::string& name) {
  if (const char* folder = std::getenv("TESSARUNE_E2E_SHOTS"))
    run_tool({"import", "-window", "root", std::string(folder) + "/" + name + ".png"});
}

class ToastTest : public CaptureProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    m_screen.cover(kDisplay, pattern);
    m_screen.warp_pointer(300, 300);
    m_env["TMPDIR"] = m_root;  // the drag files go where the test can see them
    start_program();
  }

  // A full-screen capture copied with Enter, as a person does it; answers once the toast shows.
  void capture_and_press_enter() {
    hand_over_capture("full");
    if (HasFatalFailure()) return;
    m_screen.uncover();
    ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
    ASSERT_TRUE(eventually([&] { return m_screen.viewable(kOverlayTitle).empty(); }, 10s))
        << "the overlays stayed after Enter:\n" << m_program->err();
    ASSERT_TRUE(eventually([&] { return toast_shown(); }, 15s))
        << "no toast after Enter:\n" << m_program->err();
  }

  bool toast_shown() {
    const auto shown = m_screen.viewable(kToastTitle);
    return shown.size() == 1 && shown[0] == kToast;
  }

  // Once the page has shown its card, its preview brings the capture's colours.
  bool preview_shown() {
    return colours_in(m_screen, {kToast.x + 12, kToast.y + 20, 120, 100}) > 200;
  }

  // The drag-out PNG files written so far.
  std::set<std::filesystem::path> drag_files() const {
    std::set<std::filesystem::path> found;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root, ignored))
      if (entry.path().extension() == ".png" &&
          entry.path().string().find("tessarune-drag") != std::string::npos)
        found.insert(entry.path());
    return found;
  }

  // Presses on the toast's preview, moves past the drag threshold, then carries it over the
  // window and lets go.
  void drag_preview_onto(const ScreenRect& drop) {
    const int from_x = kToast.x + kPreviewX, from_y = kToast.y + kPreviewY;
    ASSERT_EQ(run_tool({"xdotool", "mousemove", std::to_string(from_x), std::to_string(from_y)}), 0);
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(run_tool({"xdotool", "mousedown", "1"}), 0);
    for (int step = 1; step <= 4; ++step) {
      run_tool({"xdotool", "mousemove", std::to_string(from_x - 3 * step), std::to_string(from_y - 3 * step)});
      std::this_thread::sleep_for(100ms);
    }
    std::this_thread::sleep_for(1s);  // the drag starts once drag_out has prepared the file
    const int to_x = drop.x + drop.w / 2, to_y = drop.y + drop.h / 2;
    for (int step = 1; step <= 10; ++step) {
      run_tool({"xdotool", "mousemove", std::to_string(from_x + (to_x - from_x) * step / 10),
                std::to_string(from_y + (to_y - from_y) * step / 10)});
      std::this_thread::sleep_for(80ms);
    }
    std::this_thread::sleep_for(500ms);
    screenshot("toast-dragging");
    ASSERT_EQ(run_tool({"xdotool", "mouseup", "1"}), 0);
  }
};

TEST_F(ToastTest, EnterShowsThePreviewAndADragDeliversThePng) {
  capture_and_press_enter();
  ASSERT_TRUE(eventually([&] { return preview_shown(); }, 10s))
      << "the toast shows no preview:\n" << m_program->err();
  screenshot("toast-shown");

  // The page has asked for its preview and the copied size: the drag file is written.
  std::optional<std::filesystem::path> drag_file;
  ASSERT_TRUE(eventually([&] {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root, ignored))
      if (entry.path().extension() == ".png" &&
          entry.path().string().find("tessarune-drag") != std::string::npos)
        drag_file = entry.path();
    return drag_file.has_value();
  }, 10s)) << m_program->err();
  EXPECT_EQ(drag_file->filename().string().rfind("Tessarune ", 0), 0u) << *drag_file;

  const std::string dropped = m_root + "/dropped.png";
  ChildProcess target({TOAST_DROP_TARGET, dropped, "200", "200"}, m_env, m_root);
  ASSERT_TRUE(eventually([&] { return !m_screen.viewable(kDropTitle).empty(); }, 15s))
      << target.err();
  const ScreenRect drop = m_screen.viewable(kDropTitle)[0];

  drag_preview_onto(drop);
  if (HasFatalFailure()) return;

  ASSERT_TRUE(eventually([&] { return target.out().find("dropped") != std::string::npos; }, 10s))
      << "nothing was dropped:\n" << m_program->err() << target.err();
  EXPECT_NE(target.out().find("dropped\n"), std::string::npos) << target.out();
  const std::string png = read_bytes(dropped);
  auto decoded = decode_png(png.data(), png.size());
  ASSERT_TRUE(decoded) << "the dropped file is no PNG";
  ASSERT_EQ(decoded->width, 1920u);
  ASSERT_EQ(decoded->height, 1080u);
  EXPECT_EQ(differing_from_pattern(*decoded), 0u) << "the dropped picture differs from the capture";
  EXPECT_TRUE(m_program->wait_for_err("dragged out ", 5s)) << m_program->err();
  // After a drop the card leaves soon.
  EXPECT_TRUE(eventually([&] { return m_screen.viewable(kToastTitle).empty(); }, 10s))
      << m_program->err();
}

TEST_F(ToastTest, ADroppedFileIsStillWholeWhenReadAfterTheNextCapture) {
  capture_and_press_enter();
  ASSERT_TRUE(eventually([&] { return preview_shown(); }, 10s)) << m_program->err();
  ASSERT_TRUE(eventually([&] { return drag_files().size() == 1; }, 10s)) << m_program->err();
  const std::filesystem::path first = *drag_files().begin();

  // A drop target that takes the file at once but reads it only when told.
  const std::string dropped = m_root + "/dropped.png", go = m_root + "/go";
  ChildProcess target({TOAST_DROP_TARGET, dropped, "200", "200", go}, m_env, m_root);
  ASSERT_TRUE(eventually([&] { return !m_screen.viewable(kDropTitle).empty(); }, 15s))
      << target.err();
  drag_preview_onto(m_screen.viewable(kDropTitle)[0]);
  if (HasFatalFailure()) return;
  ASSERT_TRUE(eventually([&] { return target.out().find("received") != std::string::npos; }, 10s))
      << "nothing was dropped:\n" << m_program->err() << target.err();
  ASSERT_TRUE(eventually([&] { return m_screen.viewable(kToastTitle).empty(); }, 10s))
      << m_program->err();

  // The next capture, copied and shown in its own toast with its own drag-out file.
  const auto frames = [&] {
    const std::string err = m_program->err();
    std::size_t count = 0;
    for (auto at = err.find(kFrameOnScreen); at != std::string::npos;
         at = err.find(kFrameOnScreen, at + 1))
      ++count;
    return count;
  };
  hand_over({"--capture", "full"});
  ASSERT_TRUE(eventually([&] { return frames() >= 2; }, 20s)) << m_program->err();
  ASSERT_EQ(run_tool({"xdotool", "key", "Return"}), 0);
  ASSERT_TRUE(eventually([&] { return toast_shown(); }, 15s)) << m_program->err();
  ASSERT_TRUE(eventually([&] {
    const auto now = drag_files();
    return std::any_of(now.begin(), now.end(), [&](const auto& p) { return p.parent_path() != first.parent_path(); });
  }, 15s)) << "the second capture wrote no drag-out file:\n" << m_program->err();

  // Only now does the drop target read what was dropped on it.
  std::ofstream(go) << "go";
  ASSERT_TRUE(eventually([&] { return target.out().find("dropped") != std::string::npos; }, 10s))
      << target.out() << target.err();
  EXPECT_NE(target.out().find("dropped\n"), std::string::npos) << "the dropped file had gone";
  const std::string png = read_bytes(dropped);
  auto decoded = decode_png(png.data(), png.size());
  ASSERT_TRUE(decoded) << "the dropped file is no whole PNG";
  ASSERT_EQ(decoded->width, 1920u);
  ASSERT_EQ(decoded->height, 1080u);
  EXPECT_EQ(differing_from_pattern(*decoded), 0u) << "the dropped picture differs from the capture";
}

TEST_F(ToastTest, LeftAloneTheToastLeavesAfterItsHoldTime) {
  capture_and_press_enter();
  ASSERT_TRUE(eventually([&] { return preview_shown(); }, 10s)) << m_program->err();
  EXPECT_TRUE(eventually([&] { return m_screen.viewable(kToastTitle).empty(); }, 15s))
      << "the toast stayed past its hold time:\n" << m_program->err();
}

TEST_F(ToastTest, TheToastStaysWhileHoveredAndLeavesAfterThePointerDoes) {
  capture_and_press_enter();
  ASSERT_TRUE(eventually([&] { return preview_shown(); }, 10s)) << m_program->err();
  ASSERT_EQ(run_tool({"xdotool", "mousemove", std::to_string(kToast.x + 200), std::to_string(kToast.y + 80)}), 0);
  run_tool({"xdotool", "mousemove_relative", "--", "2", "0"});
  std::this_thread::sleep_for(8s);  // twice the hold time of a plain copied card
  screenshot("toast-hovered");
  EXPECT_TRUE(toast_shown()) << "the toast left while the pointer rested on it";
  ASSERT_EQ(run_tool({"xdotool", "mousemove", "300", "300"}), 0);
  EXPECT_TRUE(eventually([&] { return m_screen.viewable(kToastTitle).empty(); }, 8s))
      << "the toast stayed after the pointer left it:\n" << m_program->err();
}

// ---- Reopening a kept capture, in the real shell ----

constexpr const char* kCaptureId = "Zm9yLXRoZS10b2FzdC10ZXN0";  // 24 characters

class ReopenedToast : public ::testing::Test {
 protected:
  void SetUp() override {
    char made[] = "/tmp/tessarune-toast-reopen-XXXXXX";
    ASSERT_NE(::mkdtemp(made), nullptr);
    m_root = made;
    ::setenv("XDG_DATA_HOME", m_root.c_str(), 1);
    ::setenv("TMPDIR", m_root.c_str(), 1);
    app::register_commands(m_table);
    m_table.freeze();
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(m_root, ignored);
  }

  std::string m_root;
  shell::CommandTable m_table;
};

TEST_F(ReopenedToast, ShowsTheSamePictureAsTheKeptFile) {
  X11Windows screen;
  ASSERT_TRUE(screen.ok()) << "no X server (run under scripts/with-xvfb)";
  screen.warp_pointer(300, 300);

  // The kept capture: a picture of its own, 1.5 recorded as its scale.
  RgbaImage kept{640, 400, std::vector<std::uint8_t>(640u * 400u * 4u)};
  for (std::uint32_t y = 0; y < kept.height; ++y)
    for (std::uint32_t x = 0; x < kept.width; ++x) {
      const std::uint32_t rgb = pattern(static_cast<int>(x), static_cast<int>(y));
      std::uint8_t* p = kept.pixels.data() + (std::size_t{y} * kept.width + x) * 4u;
      p[0] = static_cast<std::uint8_t>(rgb >> 16);
      p[1] = static_cast<std::uint8_t>(rgb >> 8);
      p[2] = static_cast<std::uint8_t>(rgb);
      p[3] = 255;
    }
  const auto folder = std::filesystem::path(m_root) / "com.dravel.tessarune" / "history";
  std::filesystem::create_directories(folder / "images");
  auto png = delivery::png_bytes(kept);
  ASSERT_TRUE(png);
  std::ofstream(folder / "images" / (std::string(kCaptureId) + ".png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  std::ofstream(folder / "index.json")
      << "[{\"id\":\"" << kCaptureId
      << "\",\"createdAt\":1700000000000,\"device\":\"Tessarune on Windows\",\"width\":640,"
         "\"height\":400,\"scale\":1.5,\"format\":\"png\",\"bytes\":1,\"key\":\"k\",\"title\":\"\","
         "\"sync\":true}]";

  auto made = shell::create_app(page_shell_config(m_table));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  auto state = std::make_shared<app::AppState>();
  app::manage_app_state(app, state);

  auto scenario_body = [&] {
    app.workers().submit([&app] { delivery::open_recent_in_toast(app, kCaptureId); });
    ASSERT_TRUE(eventually([&] { return screen.viewable(kToastTitle).size() == 1; }, 20s));
    EXPECT_EQ(screen.viewable(kToastTitle)[0], kToast);

    // The toast stands for the kept picture, with the scale recorded for it.
    auto taken = delivery::take_last_capture(*state);
    ASSERT_TRUE(taken) << taken.error();
    EXPECT_EQ(taken->image->pixels, kept.pixels);
    EXPECT_FLOAT_EQ(taken->scale, 1.5f);
    EXPECT_EQ(delivery::reopened_generation().load(), taken->toast_generation);

    // The card shows its preview.
    EXPECT_TRUE(eventually([&] { return colours_in(screen, {kToast.x + 12, kToast.y + 20, 120, 100}) > 200; }, 15s))
        << "the reopened toast shows no preview";
    screenshot("toast-reopened");
    auto info = call_on_main(m_table, app, "toast_info", shell::Json::object(), "toast");
    ASSERT_TRUE(info) << info.error();
    const auto json = shell::Json::parse(info->json_text, nullptr, false);
    EXPECT_EQ(json.value("width", 0), 640);
    EXPECT_EQ(json.value("height", 0), 400);
    EXPECT_TRUE(json["copyError"].is_null()) << info->json_text;

    // The file it drags out holds the same picture, and the size the card tells is its size.
    auto size = call_on_main(m_table, app, "copied_size", shell::Json::object(), "toast");
    ASSERT_TRUE(size) << size.error();
    std::optional<std::filesystem::path> drag_file;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root, ignored))
      if (entry.path().string().find("tessarune-drag") != std::string::npos &&
          entry.path().extension() == ".png")
        drag_file = entry.path();
    ASSERT_TRUE(drag_file);
    EXPECT_EQ(size->json.get<std::uint64_t>(), std::filesystem::file_size(*drag_file));
    const std::string dragged = read_bytes(drag_file->string());
    auto dragged_picture = decode_png(dragged.data(), dragged.size());
    ASSERT_TRUE(dragged_picture);
    EXPECT_EQ(dragged_picture->rgba, kept.pixels);

    // The clipboard holds the same picture.
    const std::string out = m_root + "/clipboard.png";
    ASSERT_EQ(run_tool({"xclip", "-selection", "clipboard", "-t", "image/png", "-o"}, out), 0);
    const std::string copied = read_bytes(out);
    auto decoded = decode_png(copied.data(), copied.size());
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->width, 640u);
    ASSERT_EQ(decoded->height, 400u);
    EXPECT_EQ(decoded->rgba, kept.pixels);

    auto closed = call_on_main(m_table, app, "close_toast", shell::Json::object(), "toast");
    EXPECT_TRUE(closed);
    EXPECT_TRUE(eventually([&] { return screen.viewable(kToastTitle).empty(); }, 10s));
  };
  EXPECT_EQ(run_scenario(app, scenario_body), 0);
}

}  // namespace
}  // namespace tr::test
