// Scrolling capture with the real program against a real scrolling application
// (scroll_fake_app: a fixed header, numbered lines the wheel scrolls, a fixed status bar). The
// area is selected on the overlay, Scrolling is picked and started, the wheel scrolls to the end
// with xdotool, and Done (the panel's button, or the capture shortcut) must put on the clipboard
// exactly the application's whole content as it draws it itself: the header once at the top,
// every line, the status bar once at the bottom, nothing of the heads-up windows. Recent captures
// then holds it as the toast's drag file. Cancel leaves the clipboard as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/png_decode.h"
#include "support/program_fixture.h"

#ifndef SCROLL_FAKE_APP
#error "SCROLL_FAKE_APP must name the scrolling application"
#endif

namespace tr::test {
namespace {

using namespace std::chrono_literals;

// Where the application's 600 × 400 window goes, and what the program's windows around it show
// on a 1920 × 1080 screen at scale 1: the mode bar's Scrolling button, the scrolling card's
// Start button, the panel's Cancel and Done buttons.
constexpr int kAppX = 200, kAppY = 150, kAppW = 600, kAppH = 400;
constexpr int kLastOffset = 1136;  // the application's content less what it shows
constexpr int kScrollingModeX = 1084, kScrollingModeY = 36;
constexpr int kStartX = 586, kStartY = 633;
constexpr int kCancelX = 600, kCancelY = 594;
constexpr int kDoneX = 663, kDoneY = 594;
// Points of the Start and Done buttons' lime ground beside their dark labels.
constexpr int kStartLimeX = 561, kDoneLimeX = 637;

bool lime(std::uint32_t rgb) {
  const auto r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r > 170 && g > 220 && b < 140;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ScrollCaptureTest : public CaptureProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    m_env["TMPDIR"] = m_root;  // the toast's drag files go where the test can see them
    ASSERT_EQ(run_tool({SCROLL_FAKE_APP, "--write-png", m_root + "/expected.png"}), 0);
    auto expected = decode_png(read_bytes(m_root + "/expected.png"));
    ASSERT_TRUE(expected);
    m_expected = std::move(*expected);
    m_app = std::make_unique<ChildProcess>(
        std::vector<std::string>{SCROLL_FAKE_APP, std::to_string(kAppX), std::to_string(kAppY)},
        m_env, m_root);
    ASSERT_TRUE(eventually([&] { return !m_screen.viewable("Scroll fake").empty(); }, 20s))
        << "the scrolling application never showed:\n" << m_app->err();
    m_screen.warp_pointer(1800, 1000);
    start_program();
  }

  void TearDown() override {
    if (m_app) m_app->terminate();
    CaptureProgramFixture::TearDown();
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_tool(args), 0);
  }

  bool lime_at(int x, int y) {
    return m_screen.count_differing({x, y, 1, 1}, 1, 1, [](std::uint32_t rgb, int, int) { return lime(rgb); }) == 0;
  }

  // The application's offset as it last printed it; 0 before any wheel step.
  int app_offset() {
    const std::string out = m_app->out();
    const auto at = out.rfind("scrolled ");
    return at == std::string::npos ? 0 : std::atoi(out.c_str() + at + 9);
  }

  void set_clipboard_text(const std::string& text) {
    const std::string file = m_root + "/clipboard.in";
    std::ofstream(file) << text;
    ASSERT_EQ(run_tool({"xclip", "-selection", "clipboard", "-i", file}), 0);
  }
  std::optional<std::string> clipboard(const std::string& target) {
    const std::string out = m_root + "/clipboard.out";
    if (run_tool({"xclip", "-selection", "clipboard", "-t", target, "-o"}, out) != 0) return std::nullopt;
    return read_bytes(out);
  }

  // Selects the application's window on the overlay, picks Scrolling and starts; answers once
  // the panel's Done button is on screen.
  void start_scrolling_capture() {
    hand_over_capture("region");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return !m_screen.viewable(kOverlayTitle).empty(); }, 10s));
    // The page answers the pointer once its loupe (a light card beside the pointer) follows it.
    int step = 0;
    ASSERT_TRUE(eventually([&] {
      run_tool({"xdotool", "mousemove", std::to_string(60 + step++ % 2), "60"});
      return m_screen.count_differing({60 + 24 + 70, 60 + 24 + 4, 1, 1}, 1, 1, [](std::uint32_t rgb, int, int) {
        return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
      }) == 0;
    }, 20s)) << m_program->err();
    std::vector<std::string> drag = {"mousemove", std::to_string(kAppX), std::to_string(kAppY), "sleep", "0.1",
                                     "mousedown", "1"};
    for (int i = 1; i <= 8; ++i)
      drag.insert(drag.end(), {"mousemove", std::to_string(kAppX + kAppW * i / 8),
                               std::to_string(kAppY + kAppH * i / 8), "sleep", "0.03"});
    drag.insert(drag.end(), {"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    xdotool(drag);
    ASSERT_TRUE(eventually([&] {
      run_tool({"xdotool", "mousemove", std::to_string(kScrollingModeX), std::to_string(kScrollingModeY),
                "click", "1"});
      return lime_at(kStartLimeX, kStartY);
    }, 15s)) << "the scrolling card's Start never showed:\n" << m_program->err();
    xdotool({"mousemove", std::to_string(kStartX), std::to_string(kStartY), "click", "1"});
    ASSERT_TRUE(m_program->wait_for_err("scrolling capture of 600x400 started", 15s)) << m_program->err();
    ASSERT_TRUE(eventually([&] { return lime_at(kDoneLimeX, kDoneY); }, 15s))
        << "the panel's Done never showed:\n" << m_program->err();
  }

  // Wheel steps over the area, one at a time, until the application shows its end; then a
  // while for the capture to take the last picture. It grabs every 140 ms and follows steps of
  // up to about six wheel clicks between two grabs, so the steps are spaced well apart for a
  // loaded machine.
  void scroll_to_the_end() {
    xdotool({"mousemove", std::to_string(kAppX + kAppW / 2), std::to_string(kAppY + kAppH / 2)});
    ASSERT_TRUE(eventually([&] {
      run_tool({"xdotool", "click", "5"});
      std::this_thread::sleep_for(450ms);
      return app_offset() == kLastOffset;
    }, 90s)) << m_app->out();
    std::this_thread::sleep_for(3s);
  }

  // The clipboard's picture once it is one.
  std::optional<DecodedPng> clipboard_picture() {
    std::optional<std::string> png;
    eventually([&] { return (png = clipboard("image/png")) && !png->empty(); }, 15s);
    if (!png) return std::nullopt;
    return decode_png(*png);
  }

  void expect_the_whole_content(const DecodedPng& copied) {
    ASSERT_EQ(copied.width, m_expected.width);
    ASSERT_EQ(copied.height, m_expected.height) << "header + every line + status bar";
    std::size_t wrong_rows = 0;
    const std::size_t row = std::size_t{copied.width} * 4u;
    for (std::uint32_t y = 0; y < copied.height; ++y)
      if (!std::equal(copied.rgba.begin() + y * row, copied.rgba.begin() + (y + 1) * row,
                      m_expected.rgba.begin() + y * row))
        ++wrong_rows;
    EXPECT_EQ(wrong_rows, 0u) << "the stitched picture is not the application's content";
  }

  // Recent captures holds the picture as the file the toast drags out, byte for byte.
  void expect_kept_in_recent_captures() {
    const std::filesystem::path history = m_root + "/home/.local/share/com.dravel.tessarune/history";
    nlohmann::json index;
    ASSERT_TRUE(eventually([&] {
      index = nlohmann::json::parse(read_bytes(history / "index.json"), nullptr, false);
      return index.is_array() && !index.empty() && index.back().value("height", 0) == 1536;
    }, 20s)) << index.dump() << m_program->err();
    const std::string id = index.back().value("id", "");
    std::optional<std::filesystem::path> drag_file;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root, ignored))
      if (entry.path().string().find("tessarune-drag") != std::string::npos &&
          entry.path().extension() == ".png")
        drag_file = entry.path();
    ASSERT_TRUE(drag_file);
    const std::string kept = read_bytes(history / "images" / (id + ".png"));
    EXPECT_FALSE(kept.empty());
    EXPECT_TRUE(kept == read_bytes(*drag_file)) << "the kept image is not the drag file";
    auto picture = decode_png(kept);
    ASSERT_TRUE(picture);
    expect_the_whole_content(*picture);
  }

  void expect_hud_closed() {
    EXPECT_TRUE(eventually([&] { return !lime_at(kDoneLimeX, kDoneY); }, 10s)) << "the panel stayed";
  }

  DecodedPng m_expected;
  std::unique_ptr<ChildProcess> m_app;
};

TEST_F(ScrollCaptureTest, DoneCopiesTheWholeScrolledContentAndRecentCapturesKeepsIt) {
  set_clipboard_text("before the capture");
  ASSERT_NO_FATAL_FAILURE(start_scrolling_capture());
  ASSERT_NO_FATAL_FAILURE(scroll_to_the_end());
  xdotool({"mousemove", std::to_string(kDoneX), std::to_string(kDoneY), "click", "1"});
  ASSERT_TRUE(m_program->wait_for_err("scrolling capture copied in", 15s)) << m_program->err();
  expect_hud_closed();
  auto copied = clipboard_picture();
  ASSERT_TRUE(copied) << m_program->err();
  expect_the_whole_content(*copied);
  expect_kept_in_recent_captures();
}

TEST_F(ScrollCaptureTest, TheCaptureShortcutActsAsDone) {
  set_clipboard_text("before the capture");
  ASSERT_NO_FATAL_FAILURE(start_scrolling_capture());
  ASSERT_NO_FATAL_FAILURE(scroll_to_the_end());
  xdotool({"key", "Print"});
  ASSERT_TRUE(m_program->wait_for_err("scrolling capture copied in", 15s)) << m_program->err();
  expect_hud_closed();
  EXPECT_TRUE(m_screen.viewable(kOverlayTitle).empty()) << "the shortcut opened a capture";
  auto copied = clipboard_picture();
  ASSERT_TRUE(copied) << m_program->err();
  expect_the_whole_content(*copied);
}

TEST_F(ScrollCaptureTest, CancelLeavesTheClipboardAlone) {
  ASSERT_NO_FATAL_FAILURE(start_scrolling_capture());
  // After the overlay's own copy of the selection.
  set_clipboard_text("kept text");
  xdotool({"mousemove", std::to_string(kAppX + kAppW / 2), std::to_string(kAppY + kAppH / 2)});
  for (int i = 0; i < 4; ++i) xdotool({"click", "5", "sleep", "0.2"});
  xdotool({"mousemove", std::to_string(kCancelX), std::to_string(kCancelY), "click", "1"});
  expect_hud_closed();
  std::this_thread::sleep_for(1s);  // what a finish would have copied by now
  EXPECT_EQ(clipboard("STRING"), std::optional<std::string>("kept text"));
  EXPECT_EQ(m_program->err().find("scrolling capture copied"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(m_root + "/home/.local/share/com.dravel.tessarune/history/index.json"));
}

}  // namespace
}  // namespace tr::test
