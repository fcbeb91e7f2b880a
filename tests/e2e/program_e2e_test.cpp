// The real program as a person starts it: the hidden overlay window at start, a second start
// handing its arguments to the first, and the starts that are never handed over.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "support/program_fixture.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;

using ProgramTest = ProgramFixture;

TEST_F(ProgramTest, OverlayWindowExistsHiddenFramelessAndTransparentAtStart) {
  auto first = start({});
  ASSERT_TRUE(first->started());
  auto facts = wait_for_window(kOverlayTitle, 30s);
  ASSERT_TRUE(facts) << "no overlay window; stderr:\n" << first->err();
  // While its page warms up it may be mapped, but never on a display; then it is hidden.
  if (facts->mapped)
    EXPECT_TRUE(facts->x + facts->width <= 0 || facts->y + facts->height <= 0)
        << "on screen at " << facts->x << "," << facts->y;
  X11Windows screen;
  EXPECT_TRUE(eventually(
      [&] {
        auto now = screen.look(kOverlayTitle);
        return now && !now->mapped;
      },
      10s));
  EXPECT_EQ(facts->depth, 32) << "an overlay needs an RGBA visual";
  ASSERT_TRUE(facts->motif_decorations);
  EXPECT_EQ(*facts->motif_decorations, 0);
  EXPECT_FALSE(first->wait(300ms)) << "the program ended by itself:\n" << first->err();
}

TEST_F(ProgramTest, SecondStartHandsItsArgumentsToTheRunningProgram) {
  auto first = start({});
  ASSERT_TRUE(wait_for_window(kOverlayTitle, 30s)) << first->err();

  auto second = start({"--capture", "window"});
  EXPECT_EQ(second->wait(15s), 0) << second->err();
  EXPECT_TRUE(first->wait_for_err("capture 1920x1080: captured in", 5s)) << first->err();
  EXPECT_EQ(second->err(), "");

  // A second start without arguments does nothing visible in the first: no new capture (the
  // running capture's own timing lines may still arrive meanwhile).
  const auto captures = [&first] {
    const std::string err = first->err();
    std::size_t count = 0;
    for (auto at = err.find("capture 1920x1080:"); at != std::string::npos;
         at = err.find("capture 1920x1080:", at + 1))
      ++count;
    return count;
  };
  const std::size_t before = captures();
  auto quiet = start({});
  EXPECT_EQ(quiet->wait(15s), 0) << quiet->err();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(captures(), before) << first->err();
  EXPECT_FALSE(first->wait(10ms));
}

TEST_F(ProgramTest, HelpAndMcpAreHandledByTheNewProcessEvenWhileOneRuns) {
  auto first = start({});
  ASSERT_TRUE(wait_for_window(kOverlayTitle, 30s)) << first->err();

  auto help = start({"--capture", "full", "--help"});
  EXPECT_EQ(help->wait(10s), 0);
  EXPECT_EQ(help->out(),
            "Usage: tessarune [--capture region|window|full] [--delay SECONDS] [--settings] "
            "[--benchmark] | mcp\n");

  auto mcp = start({"mcp"}, "{\"jsonrpc\":\"2.0\",\"id\":7,\"method\":\"nothing/here\"}\n\n{\n");
  EXPECT_EQ(mcp->wait(10s), 0) << mcp->err();
  const std::string out = mcp->out();
  EXPECT_NE(out.find("\"id\":7"), std::string::npos) << out;
  EXPECT_NE(out.find("-32601"), std::string::npos) << out;
  EXPECT_NE(out.find("-32700"), std::string::npos) << out;
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 2) << out;

  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(first->err().find("capture 1920x1080"), std::string::npos) << first->err();
}

TEST_F(ProgramTest, McpNeedsNoDisplay) {
  auto mcp = start({"--mcp"}, "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n",
                   {{"DISPLAY", ""}});
  EXPECT_EQ(mcp->wait(10s), 0) << mcp->err();
  EXPECT_EQ(mcp->out(), "");
}

}  // namespace
}  // namespace tr::test
