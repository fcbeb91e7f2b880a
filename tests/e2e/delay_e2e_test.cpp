// Delayed capture in the real program: a second start hands `--delay` over, the countdown
// window appears at the bottom centre of the display, leaves at the end and the capture
// follows; the countdown's Cancel button stops it without a capture.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the program logs when a capture starts (before and after display capture was built).
bool captured(const std::string& err, const std::string& mode) {
  return err.find("capture requested (" + mode + ")") != std::string::npos ||
         err.find("capture 1920x1080:") != std::string::npos;
}

class DelayTest : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    ASSERT_TRUE(m_screen.ok());
  }

  // The running program, with its hidden overlay window built.
  std::unique_ptr<ChildProcess> start_program() {
    auto program = start();
    EXPECT_TRUE(wait_for_window(kOverlayTitle, 30s)) << program->err();
    return program;
  }

  // The countdown window once it is on screen.
  std::optional<XWindowFacts> countdown_on_screen() {
    std::optional<XWindowFacts> seen;
    eventually([&] {
      seen = m_screen.look("Tessarune");
      return seen && seen->viewable;
    }, 10s);
    return seen && seen->viewable ? seen : std::nullopt;
  }

  bool destroyed(::Window w, std::chrono::milliseconds limit) {
    return eventually([&] { return !m_screen.facts(w); }, limit);
  }

  X11Windows m_screen;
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
  EXPECT_TRUE(eventually([&] { return captured(program->err(), "full"); }, 10s))
      << program->err();
  const auto again = m_screen.look("Tessarune");
  EXPECT_FALSE(again && again->viewable) << "the countdown came back";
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
  ASSERT_EQ(run_tool({"xdotool", "mousemove", x, y}), 0);
  bool closed = false;
  while (!closed && Clock::now() < asked + 4500ms) {
    ASSERT_EQ(run_tool({"xdotool", "click", "1"}), 0);
    closed = destroyed(seen->id, 400ms);
  }
  ASSERT_TRUE(closed) << "Cancel didn't close the countdown\n" << program->err();

  // Past the moment the capture was due, nothing was captured.
  std::this_thread::sleep_until(asked + 6s + 1500ms);
  EXPECT_FALSE(captured(program->err(), "region")) << program->err();
  const auto overlay = m_screen.look(kOverlayTitle);
  ASSERT_TRUE(overlay);
  EXPECT_FALSE(overlay->viewable);
}

}  // namespace
}  // namespace tr::test
