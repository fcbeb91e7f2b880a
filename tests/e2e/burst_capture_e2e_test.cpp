// A manual burst with the real program: the area is selected on the overlay, Burst is picked
// with "When you press" and started; every press of the capture shortcut then takes exactly one
// frame of the area as it is at that moment (the root window's colour, changed between the
// presses), no overlay opens, and Done opens the review with those frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/png_decode.h"
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;

// The selection on a 1920 × 1080 screen at scale 1, and what the program's windows around it
// show: the mode bar's Burst button, the burst card's "When you press" and Start, the panel's
// Done.
constexpr int kAreaX = 400, kAreaY = 300, kAreaW = 500, kAreaH = 400;
constexpr int kBurstModeX = 1184, kBurstModeY = 36;
constexpr int kWhenYouPressX = 676, kWhenYouPressY = 820;
constexpr int kStartX = 749, kStartY = 748;
constexpr int kStartLimeX = 725;
constexpr int kDoneX = 813, kDoneY = 744;

bool lime(std::uint32_t rgb) {
  const auto r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return r > 170 && g > 220 && b < 140;
}

std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class BurstCaptureTest : public CaptureProgramFixture {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_screen.ok()) << "no X server (run under scripts/with-xvfb)";
    ProgramFixture::SetUp();
    m_screen.warp_pointer(1800, 1000);
    start_program();
  }

  void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(run_tool(args), 0);
  }

  bool lime_at(int x, int y) {
    return m_screen.count_differing({x, y, 1, 1}, 1, 1,
                                    [](std::uint32_t rgb, int, int) { return lime(rgb); }) == 0;
  }

  // The frame files written so far, in the one frames folder.
  std::vector<std::filesystem::path> frame_files() {
    std::vector<std::filesystem::path> out;
    std::error_code ignored;
    const std::filesystem::path burst = m_root + "/home/.local/share/com.dravel.tessarune/burst";
    for (const auto& folder : std::filesystem::directory_iterator(burst, ignored))
      for (const auto& file : std::filesystem::directory_iterator(folder.path(), ignored))
        if (file.path().extension() == ".png") out.push_back(file.path());
    std::sort(out.begin(), out.end());
    return out;
  }

  // Selects the area on the overlay, picks Burst, "When you press", and starts; answers once
  // the program has started the burst.
  void start_manual_burst() {
    ASSERT_EQ(run_tool({"xsetroot", "-solid", "#808080"}), 0);
    hand_over_capture("region");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return !m_screen.viewable(kOverlayTitle).empty(); }, 10s));
    // The page answers the pointer once its loupe (a light card beside the pointer) follows it.
    int step = 0;
    ASSERT_TRUE(eventually([&] {
      run_tool({"xdotool", "mousemove", std::to_string(60 + step++ % 2), "60"});
      return m_screen.count_differing({60 + 24 + 70, 60 + 24 + 4, 1, 1}, 1, 1,
                                      [](std::uint32_t rgb, int, int) {
                                        return ((rgb >> 16) & 0xFF) > 200 &&
                                               ((rgb >> 8) & 0xFF) > 200 && (rgb & 0xFF) > 200;
                                      }) == 0;
    }, 20s)) << m_program->err();
    std::vector<std::string> drag = {"mousemove", std::to_string(kAreaX), std::to_string(kAreaY),
                                     "sleep", "0.1", "mousedown", "1"};
    for (int i = 1; i <= 8; ++i)
      drag.insert(drag.end(), {"mousemove", std::to_string(kAreaX + kAreaW * i / 8),
                               std::to_string(kAreaY + kAreaH * i / 8), "sleep", "0.03"});
    drag.insert(drag.end(), {"sleep", "0.1", "mouseup", "1", "sleep", "0.3"});
    xdotool(drag);
    ASSERT_TRUE(eventually([&] {
      run_tool({"xdotool", "mousemove", std::to_string(kBurstModeX), std::to_string(kBurstModeY),
                "click", "1"});
      return lime_at(kStartLimeX, kStartY);
    }, 15s)) << "the burst card's Start never showed:\n" << m_program->err();
    xdotool({"mousemove", std::to_string(kWhenYouPressX), std::to_string(kWhenYouPressY),
             "click", "1", "sleep", "0.3"});
    xdotool({"mousemove", std::to_string(kStartX), std::to_string(kStartY), "click", "1"});
    ASSERT_TRUE(m_program->wait_for_err("burst of 500x400 started", 15s)) << m_program->err();
  }

  // The centre pixel of a written frame, as 0xRRGGBB.
  std::optional<std::uint32_t> centre_of(const std::filesystem::path& file) {
    auto png = decode_png(read_bytes(file));
    if (!png) return std::nullopt;
    const std::size_t at = (std::size_t{png->height} / 2 * png->width + png->width / 2) * 4;
    return (std::uint32_t{png->rgba[at]} << 16) | (std::uint32_t{png->rgba[at + 1]} << 8) |
           png->rgba[at + 2];
  }
};

TEST_F(BurstCaptureTest, AManualBurstTakesOneFramePerPressOfTheCaptureShortcut) {
  ASSERT_NO_FATAL_FAILURE(start_manual_burst());
  std::this_thread::sleep_for(1s);  // a manual burst takes nothing unasked
  EXPECT_TRUE(frame_files().empty());

  const std::vector<std::string> colours = {"#3366aa", "#aa6633", "#33aa66"};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    ASSERT_EQ(run_tool({"xsetroot", "-solid", colours[i]}), 0);
    std::this_thread::sleep_for(300ms);
    xdotool({"key", "Print"});
    ASSERT_TRUE(eventually([&] { return frame_files().size() == i + 1; }, 15s))
        << "press " << i + 1 << " didn't take its frame:\n" << m_program->err();
  }
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(frame_files().size(), colours.size()) << "a press took more than one frame";
  EXPECT_TRUE(m_screen.viewable(kOverlayTitle).empty()) << "a press opened a capture";

  xdotool({"mousemove", std::to_string(kDoneX), std::to_string(kDoneY), "click", "1"});
  ASSERT_TRUE(m_program->wait_for_err("burst: 3 frames in", 15s)) << m_program->err();
  const auto files = frame_files();
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].filename(), "001.png");
  EXPECT_EQ(centre_of(files[0]), 0x3366aau);
  EXPECT_EQ(centre_of(files[1]), 0xaa6633u);
  EXPECT_EQ(centre_of(files[2]), 0x33aa66u);
  EXPECT_TRUE(eventually([&] { return !m_screen.viewable("Burst").empty(); }, 15s))
      << "the review window never showed:\n" << m_program->err();
}

}  // namespace
}  // namespace tr::test
