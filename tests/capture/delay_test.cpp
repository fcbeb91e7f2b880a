// Delayed capture without a display: where the countdown window goes, the tick thread's
// seconds, cancelling and replacing a countdown, and the cancel_delay command.
#include <gtest/gtest.h>

#include <thread>

#include "capture/delay.h"
#include "capture/delay_commands.h"
#include "shell/command_table.h"
#include "support/fake_app.h"

namespace tr::capture {

using settings::CaptureMode;
namespace {

using namespace std::chrono_literals;
using test::FakeApp;

shell::Display display(ScreenRect bounds, ScreenRect work, double scale, bool primary = false) {
  return shell::Display{"D", bounds, work, scale, primary};
}

struct Fixture {
  FakeApp app;
  std::shared_ptr<Delay> delay = std::make_shared<Delay>();
  Fixture() { app.manage(delay); }

  CountdownFlag held() {
    auto slot = delay->running.lock();
    return slot ? **slot : nullptr;
  }
};

// The steps of a tick thread as they happen: ticks, pauses, and the capture.
struct Script {
  std::vector<std::string> steps;
  int pauses = 0;
  std::function<void(int pause)> during_pause = [](int) {};
  std::optional<settings::CaptureMode> captured;
  std::size_t posted_at_capture = 0;

  CountdownHooks hooks(FakeApp& app) {
    return CountdownHooks{
        [this](std::chrono::milliseconds pause) {
          steps.push_back("sleep " + std::to_string(pause.count()));
          during_pause(pauses++);
        },
        [this, &app](shell::App&, CaptureMode mode) {
          captured = mode;
          posted_at_capture = app.posted_count();
        },
    };
  }
};

std::vector<std::uint32_t> ticks(FakeApp& app) {
  std::vector<std::uint32_t> out;
  for (const auto& e : app.events()) {
    EXPECT_EQ(e.label, "countdown");
    EXPECT_EQ(e.name, "countdown:tick");
    out.push_back(e.payload.get<std::uint32_t>());
  }
  return out;
}

TEST(CountdownSpot, CentredOnTheWorkAreaAndSeventyTwoAboveItsBottom) {
  struct Case {
    shell::Display display;
    double x, y;
  };
  const Case cases[] = {
      {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0), 810, 912},
      // A second display at scale 1.5 with a 60 px panel at its bottom.
      {display({1920, 0, 2880, 1620}, {1920, 0, 2880, 1560}, 1.5), 1280 + 810, 912},
      // A panel at the top moves the area's top, not its bottom.
      {display({0, 0, 1920, 1080}, {0, 40, 1920, 1040}, 1.0), 810, 952},
      // An empty work area falls back to the whole display.
      {display({0, 0, 1920, 1080}, {0, 0, 0, 1040}, 1.0), 810, 952},
      {display({0, 0, 1920, 1080}, {0, 0, 1920, 0}, 1.0), 810, 952},
  };
  for (const Case& c : cases) {
    const CountdownSpot spot = countdown_spot(c.display);
    EXPECT_DOUBLE_EQ(spot.x, c.x) << c.display.bounds.x;
    EXPECT_DOUBLE_EQ(spot.y, c.y) << c.display.bounds.x;
  }
}

TEST(CountdownWindow, IsASmallFramelessWindowThatLeavesTheFocusAlone) {
  const shell::WindowSettings s = countdown_window_settings(7, CountdownSpot{810, 912});
  EXPECT_EQ(s.label, "countdown");
  EXPECT_EQ(s.url, "scroll.html?part=countdown&from=7");
  EXPECT_EQ(s.title, "Tessarune");
  EXPECT_EQ(s.width, 300);
  EXPECT_EQ(s.height, 56);
  EXPECT_EQ(s.x, 810);
  EXPECT_EQ(s.y, 912);
  EXPECT_FALSE(s.focus);
  EXPECT_FALSE(s.decorations);
  EXPECT_TRUE(s.transparent);
  EXPECT_TRUE(s.always_on_top);
  EXPECT_FALSE(s.resizable);
  EXPECT_TRUE(s.skip_taskbar);
  EXPECT_FALSE(s.shadow);
}

TEST(CountdownTicks, OneTickASecondThenCloseThePauseAndTheCapture) {
  Fixture f;
  f.app.screen = {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true)};
  f.app.pointer = {{100, 100}};
  const CountdownFlag flag = begin_countdown(f.app, 5);
  ASSERT_NE(f.app.test_window("countdown"), nullptr);

  Script script;
  // The tick thread is not the main thread: it posts the window's closing there.
  std::thread([&] {
    countdown_tick_loop(f.app, flag, 5, CaptureMode::Full, script.hooks(f.app));
  }).join();

  EXPECT_EQ(ticks(f.app), (std::vector<std::uint32_t>{5, 4, 3, 2, 1}));
  std::vector<std::string> expected(50, "sleep 100");
  expected.push_back("sleep 160");
  EXPECT_EQ(script.steps, expected);
  EXPECT_EQ(script.captured, CaptureMode::Full);
  EXPECT_EQ(script.posted_at_capture, 1u) << "the window closes before the capture";
  EXPECT_EQ(f.held(), nullptr);
  EXPECT_FALSE(flag->load());

  f.app.run_posted();
  EXPECT_EQ(f.app.test_window("countdown"), nullptr);
}

TEST(CountdownTicks, CancelStopsTheTicksAndNeverCaptures) {
  // The pause during which Cancel is pressed (ten a second), and the ticks seen by then. A
  // cancel in the last pause of a second gets no further tick; one in the very last pause is
  // seen only as the flag missing from Delay.
  const std::pair<int, std::vector<std::uint32_t>> cases[] = {
      {0, {3}}, {9, {3}}, {10, {3, 2}}, {29, {3, 2, 1}}};
  for (const auto& [pause, seen] : cases) {
    Fixture f;
    f.app.screen = {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true)};
    const CountdownFlag flag = begin_countdown(f.app, 3);
    Script script;
    script.during_pause = [&, at = pause](int n) {
      if (n == at) {
        EXPECT_TRUE(cancel_running_countdown(f.app));
      }
    };
    countdown_tick_loop(f.app, flag, 3, CaptureMode::Region, script.hooks(f.app));
    EXPECT_EQ(ticks(f.app), seen) << pause;
    EXPECT_EQ(script.pauses, pause + 1) << "noticed at the next check";
    EXPECT_FALSE(script.captured) << pause;
    EXPECT_TRUE(flag->load());
    EXPECT_EQ(f.held(), nullptr);
  }
}

TEST(CountdownTicks, ACountdownReplacedAtTheLastMomentLeavesTheCaptureToItsSuccessor) {
  Fixture f;
  f.app.screen = {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true)};
  const CountdownFlag flag = begin_countdown(f.app, 1);
  const auto successor = std::make_shared<std::atomic<bool>>(false);
  Script script;
  // The flag is swapped after the last check but before the tick thread takes it.
  script.during_pause = [&](int n) {
    if (n == 9) **f.delay->running.lock() = successor;
  };
  countdown_tick_loop(f.app, flag, 1, CaptureMode::Window, script.hooks(f.app));
  EXPECT_FALSE(script.captured);
  EXPECT_EQ(f.held(), successor);
  EXPECT_NE(f.app.test_window("countdown"), nullptr) << "the successor's window stays";
}

TEST(DelayedCapture, OpensTheWindowOnTheDisplayUnderThePointerWithoutTheFocus) {
  Fixture f;
  f.app.screen = {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true),
                  display({1920, 0, 2880, 1620}, {1920, 0, 2880, 1560}, 1.5)};
  f.app.pointer = {{2500, 300}};
  const CountdownFlag flag = begin_countdown(f.app, 10);
  EXPECT_EQ(f.held(), flag);
  auto* window = f.app.test_window("countdown");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->settings().url, "scroll.html?part=countdown&from=10");
  EXPECT_EQ(window->settings().x, 2090);
  EXPECT_EQ(window->settings().y, 912);
  EXPECT_TRUE(window->is_visible());
  EXPECT_TRUE(window->shown_inactive());
}

TEST(DelayedCapture, WithoutAPointerThePrimaryDisplayAndWithoutDisplaysNoWindow) {
  Fixture f;
  f.app.screen = {display({-1920, 0, 1920, 1080}, {-1920, 0, 1920, 1040}, 1.0),
                  display({0, 0, 1280, 1024}, {0, 0, 1280, 1024}, 1.0, true)};
  begin_countdown(f.app, 3);
  ASSERT_NE(f.app.test_window("countdown"), nullptr);
  EXPECT_EQ(f.app.test_window("countdown")->settings().x, 490);

  // No display known: the old window goes, none replaces it, and the countdown still counts.
  f.app.screen.clear();
  const CountdownFlag second = begin_countdown(f.app, 3);
  EXPECT_EQ(f.app.test_window("countdown"), nullptr);
  EXPECT_EQ(f.app.built().size(), 1u);
  EXPECT_EQ(f.held(), second);
  Script script;
  countdown_tick_loop(f.app, second, 3, CaptureMode::Region, script.hooks(f.app));
  EXPECT_EQ(script.captured, CaptureMode::Region);
}

TEST(DelayedCapture, ASecondCountdownStopsTheFirstAndReplacesItsWindow) {
  Fixture f;
  f.app.screen = {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true)};
  const CountdownFlag first = begin_countdown(f.app, 5);
  const CountdownFlag second = begin_countdown(f.app, 3);
  EXPECT_TRUE(first->load());
  EXPECT_FALSE(second->load());
  EXPECT_EQ(f.held(), second);

  // The old window is closed and waited for on a thread of its own; then the new one is built.
  ASSERT_TRUE(f.app.run_posted_until([&] { return f.app.built().size() == 2; }));
  EXPECT_EQ(f.app.destroyed, (std::vector<std::string>{"countdown"}));
  auto* window = f.app.test_window("countdown");
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->settings().url, "scroll.html?part=countdown&from=3");

  // The first tick thread stops at its next check, without a capture.
  Script script;
  countdown_tick_loop(f.app, first, 5, CaptureMode::Region, script.hooks(f.app));
  EXPECT_FALSE(script.captured);
  std::lock_guard settled(window_rebuild_lock());  // the rebuild thread is done with the app
}

TEST(DelayedCapture, AWindowIsNotBuiltForACancelledCountdownNorWhenBuildingFails) {
  Fixture f;
  auto raised = std::make_shared<std::atomic<bool>>(true);
  open_countdown_window(f.app, raised, CountdownSpot{0, 0}, 3);
  EXPECT_TRUE(f.app.built().empty());

  f.app.build_failure = "no display";
  open_countdown_window(f.app, std::make_shared<std::atomic<bool>>(false), CountdownSpot{0, 0}, 3);
  EXPECT_EQ(f.app.test_window("countdown"), nullptr);
}

// Calls the command as the countdown page does; it answers at once, before any posted task runs.
Result<shell::Answer> call(const shell::CommandTable& table, shell::App& app, const char* name) {
  shell::Invoke invoke;
  invoke.command = name;
  invoke.window_label = "countdown";
  auto answer = test::dispatch(table, app, std::move(invoke));
  EXPECT_TRUE(answer) << name;
  if (!answer || answer->wait_for(0s) != std::future_status::ready) return fail("no answer yet");
  return answer->get();
}

TEST(CancelDelay, CancelsTheCountdownClosesItsWindowAndAnswersNull) {
  shell::CommandTable table;
  register_delay_commands(table);
  Fixture f;
  f.app.screen = {display({0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true)};
  const CountdownFlag flag = begin_countdown(f.app, 5);

  auto answered = call(table, f.app, "cancel_delay");
  ASSERT_TRUE(answered) << answered.error();
  EXPECT_TRUE(answered->json.is_null());
  EXPECT_TRUE(flag->load());
  EXPECT_EQ(f.held(), nullptr);
  EXPECT_EQ(f.app.test_window("countdown"), nullptr);

  // Nothing running: still null, and nothing else changes.
  EXPECT_FALSE(cancel_running_countdown(f.app));
  answered = call(table, f.app, "cancel_delay");
  EXPECT_TRUE(answered);
}

TEST(CancelDelay, FailsWhenTheDelayStateIsNotManaged) {
  shell::CommandTable table;
  register_delay_commands(table);
  FakeApp app;
  auto answered = call(table, app, "cancel_delay");
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), "state not managed for field `delay` on command `cancel_delay`");
  EXPECT_FALSE(cancel_running_countdown(app));
}

}  // namespace
}  // namespace tr::capture
