// A running burst's decisions and cycles over a fake world: a clock that moves only when the
// cycles sleep, grabs that are whatever picture the test shows at that moment, and a writer
// that records what it is sent.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/burst/burst_run.h"

namespace tr::editor::burst {
namespace {

using std::chrono::milliseconds;

RgbaImage grey(std::uint8_t level, std::uint32_t w = 64, std::uint32_t h = 36) {
  RgbaImage out{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, level)};
  for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  return out;
}

// The world: `picture(ms)` answers the grab at that time (an error text when it fails);
// `at_sleep(ms)` runs whenever the cycles sleep, before the clock moves.
struct FakeWorld {
  BurstClock::time_point clock{};
  BurstClock::time_point started{};
  std::function<Result<RgbaImage>(std::uint64_t)> picture = [](std::uint64_t) {
    return Result<RgbaImage>(grey(128));
  };
  std::function<void(std::uint64_t)> at_sleep = [](std::uint64_t) {};
  std::vector<BurstProgress> reports;
  std::vector<FrameMessage> sent;
  std::vector<std::uint64_t> grabs;  // when each grab was made
  bool writer_receives = true;
  BurstWorld world;

  std::uint64_t now_ms() const {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<milliseconds>(clock - started).count());
  }

  FakeWorld() {
    world.grab = [this] {
      grabs.push_back(now_ms());
      return picture(now_ms());
    };
    world.emit = [this](const BurstProgress& p) { reports.push_back(p); };
    world.send = [this](FrameMessage m) {
      if (!writer_receives) return false;
      sent.push_back(std::move(m));
      return true;
    };
    world.sleep = [this](milliseconds time) {
      at_sleep(now_ms());
      clock += time;
      return true;
    };
    world.now = [this] { return clock; };
  }

  BurstCyclesEnd run(BurstControl& control, const Options& options, BurstTally& tally) {
    return run_burst_cycles(world, control, options, started, tally);
  }

  std::vector<std::uint64_t> sent_ms() const {
    std::vector<std::uint64_t> out;
    for (const auto& m : sent) out.push_back(m.ms);
    return out;
  }
};

Options timed(std::uint8_t per_second, std::optional<std::uint32_t> seconds) {
  return Options{per_second, seconds, false};
}
Options on_change(std::optional<std::uint32_t> seconds) { return Options{std::nullopt, seconds, false}; }
Options manual() { return Options{5, 10, true}; }

TEST(BurstPacing, IntervalFollowsTheMode) {
  const struct {
    Options options;
    long ms;
  } cases[] = {
      {timed(1, 10), 1000}, {timed(2, std::nullopt), 500}, {timed(5, 10), 200},
      {timed(10, 10), 100}, {on_change(10), 200},          {manual(), 30},
  };
  for (const auto& c : cases) EXPECT_EQ(burst_interval(c.options).count(), c.ms);
}

TEST(BurstPacing, RestIsTheIntervalLessTheCycleWithNoCatchingUp) {
  EXPECT_EQ(pace_rest(milliseconds(200), milliseconds(0)).count(), 200);
  EXPECT_EQ(pace_rest(milliseconds(200), milliseconds(150)).count(), 50);
  // A part of a millisecond left counts whole, so cycles never come early.
  EXPECT_EQ(pace_rest(milliseconds(100), std::chrono::microseconds(400)).count(), 100);
  EXPECT_EQ(pace_rest(milliseconds(100), std::chrono::microseconds(99'600)).count(), 1);
  EXPECT_EQ(pace_rest(milliseconds(200), milliseconds(200)).count(), 0);
  EXPECT_EQ(pace_rest(milliseconds(200), milliseconds(900)).count(), 0);
}

TEST(BurstPacing, StateAfterAGrab) {
  EXPECT_EQ(grab_state(0, 0), "ok");
  EXPECT_EQ(grab_state(12, 2), "ok");
  EXPECT_EQ(grab_state(12, 3), "black");
  EXPECT_EQ(grab_state(299, 0), "ok");
  EXPECT_EQ(grab_state(300, 5), "full");
}

TEST(BurstPacing, TimeIsUpInWholeSeconds) {
  EXPECT_FALSE(burst_time_is_up(milliseconds(9999), 10));
  EXPECT_TRUE(burst_time_is_up(milliseconds(10000), 10));
  EXPECT_FALSE(burst_time_is_up(milliseconds(0), 1));
}

TEST(BurstPacing, IdleReportsEveryHalfSecond) {
  const BurstClock::time_point t0{};
  EXPECT_TRUE(idle_report_due(std::nullopt, t0));
  EXPECT_FALSE(idle_report_due(t0, t0 + milliseconds(499)));
  EXPECT_TRUE(idle_report_due(t0, t0 + milliseconds(500)));
}

TEST(BurstProgressJson, KeysInOrderWithNulls) {
  EXPECT_EQ(burst_progress_json(BurstProgress{3, 1500, 10000, 2, false, "ok", std::nullopt}),
            R"({"frames":3,"ms":1500,"limitMs":10000,"perSecond":2,"manual":false,"state":"ok","message":null})");
  EXPECT_EQ(burst_progress_json(BurstProgress{0, 0, std::nullopt, std::nullopt, true, "error",
                                              std::string("A \"quoted\" one.")}),
            R"({"frames":0,"ms":0,"limitMs":null,"perSecond":null,"manual":true,"state":"error","message":"A \"quoted\" one."})");
}

TEST(BurstArea, SixteenPixelsEachWay) {
  scroll::DisplayArea area;
  area.w = 15;
  area.h = 400;
  EXPECT_EQ(check_burst_area(area).error(), kSelectBiggerArea);
  area.w = 400;
  area.h = 15;
  EXPECT_FALSE(check_burst_area(area));
  area.w = area.h = 16;
  EXPECT_TRUE(check_burst_area(area));
}

TEST(BurstCycles, TimedBurstTakesAFramePerIntervalUntilTheLimit) {
  FakeWorld w;
  BurstControl control(false);
  BurstTally tally;
  EXPECT_EQ(w.run(control, timed(2, 10), tally), BurstCyclesEnd::stopped);
  std::vector<std::uint64_t> expected;
  for (std::uint64_t t = 0; t < 10000; t += 500) expected.push_back(t);
  EXPECT_EQ(w.sent_ms(), expected);
  EXPECT_EQ(control.stop_code.load(), kFinish);  // stopped by itself
  for (std::size_t i = 0; i < w.sent.size(); ++i) EXPECT_EQ(w.sent[i].index, i);
  EXPECT_EQ(tally.frames, 20u);
  EXPECT_EQ(tally.width, 64u);
  EXPECT_EQ(tally.height, 36u);
  ASSERT_EQ(w.reports.size(), 20u);  // one report per grab
  EXPECT_EQ(w.reports.back(),
            (BurstProgress{20, 9500, 10000, 2, false, "ok", std::nullopt}));
}

TEST(BurstCycles, ASlowCycleIsFollowedAtOnce) {
  FakeWorld w;
  BurstControl control(false);
  BurstTally tally;
  // Every grab takes 700 ms of a 500 ms interval: no sleeping, no catching up.
  w.picture = [&w](std::uint64_t) {
    w.clock += milliseconds(700);
    return Result<RgbaImage>(grey(128));
  };
  (void)w.run(control, timed(2, 3), tally);
  EXPECT_EQ(w.grabs, (std::vector<std::uint64_t>{0, 700, 1400, 2100, 2800}));
}

TEST(BurstCycles, StopRequestEndsTheLoopWithItsCode) {
  FakeWorld w;
  BurstControl control(false);
  BurstTally tally;
  w.at_sleep = [&control](std::uint64_t ms) {
    if (ms >= 1000) control.stop_code.store(kCancel);
  };
  EXPECT_EQ(w.run(control, timed(10, 10), tally), BurstCyclesEnd::stopped);
  EXPECT_EQ(control.stop_code.load(), kCancel);  // not replaced by the limit's code
  EXPECT_EQ(tally.frames, 11u);
}

TEST(BurstCycles, OnChangeKeepsTheFirstGrabAndASettledChangeOnly) {
  FakeWorld w;
  // A still slide, then another one from 1000 ms on, for 3 seconds.
  w.picture = [](std::uint64_t ms) { return Result<RgbaImage>(grey(ms < 1000 ? 40 : 200)); };
  BurstControl control(false);
  BurstTally tally;
  EXPECT_EQ(w.run(control, on_change(3), tally), BurstCyclesEnd::stopped);
  // The change is first seen at 1000 ms and kept at the next poll, when it agrees.
  EXPECT_EQ(w.sent_ms(), (std::vector<std::uint64_t>{0, 1200}));
  EXPECT_EQ(w.reports.size(), w.grabs.size());  // "ok" after every grab, kept or not
  for (const auto& r : w.reports) EXPECT_EQ(r.state, "ok");
}

TEST(BurstCycles, OnChangeOverAMovingPictureKeepsAboutOneFrameEachSecondAndAFifth) {
  FakeWorld w;
  w.picture = [](std::uint64_t ms) {
    // A new picture at every poll, never back to an earlier one within a second.
    return Result<RgbaImage>(grey(static_cast<std::uint8_t>(10 + (ms / 200 * 20) % 240)));
  };
  BurstControl control(false);
  BurstTally tally;
  (void)w.run(control, on_change(5), tally);
  EXPECT_EQ(w.sent_ms(), (std::vector<std::uint64_t>{0, 1200, 2400, 3600, 4800}));
}

TEST(BurstCycles, ManualTakesFramesOnlyWhenAsked) {
  FakeWorld w;
  BurstControl control(true);
  BurstTally tally;
  w.at_sleep = [&control](std::uint64_t ms) {
    if (ms == 1200 || ms == 2010) control.pending_takes.fetch_add(1);
    if (ms == 2010) control.pending_takes.fetch_add(1);  // two presses at once
    if (ms >= 3000) control.stop_code.store(kFinish);
  };
  EXPECT_EQ(w.run(control, manual(), tally), BurstCyclesEnd::stopped);
  EXPECT_EQ(w.grabs.size(), 3u);
  EXPECT_EQ(tally.frames, 3u);
  EXPECT_EQ(control.pending_takes.load(), 0u);
  // Idle reports every 500 ms until the first frame, then one per frame.
  std::vector<std::uint64_t> idle;
  for (const auto& r : w.reports)
    if (r.frames == 0) idle.push_back(r.ms);
  EXPECT_EQ(idle, (std::vector<std::uint64_t>{0, 510, 1020}));
  EXPECT_EQ(w.reports.size(), idle.size() + 3);
  EXPECT_EQ(w.reports.back().limit_ms, 10000u);  // the option, not the real 1800 s
  EXPECT_TRUE(w.reports.back().manual);
}

TEST(BurstCycles, ManualTakeWhoseGrabFailsIsUsedUp) {
  FakeWorld w;
  BurstControl control(true);
  control.pending_takes.store(1);
  BurstTally tally;
  w.picture = [](std::uint64_t) { return Result<RgbaImage>(fail("no picture")); };
  w.at_sleep = [&control](std::uint64_t ms) {
    if (ms >= 600) control.stop_code.store(kFinish);
  };
  (void)w.run(control, manual(), tally);
  EXPECT_EQ(w.grabs.size(), 1u);
  EXPECT_EQ(control.pending_takes.load(), 0u);
  EXPECT_EQ(tally.frames, 0u);
}

TEST(BurstCycles, BlackFromTheThirdBlackGrabInARowAndOkAgainAfter) {
  FakeWorld w;
  // Grabs at 0..900 ms: black at 100, 200, 300, then normal.
  w.picture = [](std::uint64_t ms) {
    return Result<RgbaImage>(grey(ms >= 100 && ms <= 300 ? 0 : 128));
  };
  BurstControl control(false);
  BurstTally tally;
  (void)w.run(control, timed(10, 1), tally);
  std::vector<std::string> states;
  for (const auto& r : w.reports) states.push_back(r.state);
  EXPECT_EQ(states, (std::vector<std::string>{"ok", "ok", "ok", "black", "ok", "ok", "ok", "ok",
                                              "ok", "ok"}));
  EXPECT_EQ(w.reports[3].message, std::string(kComingOutBlack));
  EXPECT_EQ(w.reports[4].message, std::nullopt);
  EXPECT_EQ(tally.frames, 10u);  // the black grabs are kept too
}

TEST(BurstCycles, FiveFailedGrabsAreForgivenTheSixthInARowIsAnError) {
  FakeWorld w;
  // Failing at 0..400 ms, fine at 500, failing from 600 on.
  w.picture = [](std::uint64_t ms) {
    if (ms == 500) return Result<RgbaImage>(grey(128));
    return Result<RgbaImage>(fail("the server said no"));
  };
  BurstControl control(false);
  BurstTally tally;
  EXPECT_EQ(w.run(control, timed(10, 10), tally), BurstCyclesEnd::failed);
  EXPECT_EQ(w.grabs.back(), 1100u);  // the sixth failure after the good grab
  ASSERT_EQ(w.reports.size(), 2u);   // the good grab, then the error
  EXPECT_EQ(w.reports[1], (BurstProgress{1, 1100, 10000, 10, false, "error",
                                         std::string("The screen couldn't be captured "
                                                     "(the server said no).")}));
  EXPECT_EQ(control.stop_code.load(), kRunning);  // the user decides: Done or Cancel
}

TEST(BurstCycles, StopsAtThreeHundredFrames) {
  FakeWorld w;
  BurstControl control(false);
  BurstTally tally;
  EXPECT_EQ(w.run(control, timed(10, std::nullopt), tally), BurstCyclesEnd::stopped);
  EXPECT_EQ(tally.frames, kMaxBurstFrames);
  EXPECT_EQ(w.grabs.size(), 300u);  // no 301st grab
  EXPECT_EQ(w.reports.back().state, "full");
  EXPECT_EQ(w.reports.back().frames, 300u);
  EXPECT_EQ(w.reports[298].state, "ok");
  EXPECT_EQ(control.stop_code.load(), kFinish);
}

TEST(BurstCycles, WriterGoneEndsTheLoopAtOnce) {
  FakeWorld w;
  w.writer_receives = false;
  BurstControl control(false);
  BurstTally tally;
  EXPECT_EQ(w.run(control, timed(2, 10), tally), BurstCyclesEnd::writer_gone);
  EXPECT_EQ(w.grabs.size(), 1u);
  EXPECT_EQ(tally.frames, 0u);
  EXPECT_TRUE(w.reports.empty());
}

TEST(BurstStopWait, AnswersTheCodeOnceSet) {
  FakeWorld w;
  BurstControl control(false);
  w.at_sleep = [&control](std::uint64_t ms) {
    if (ms >= 240) control.stop_code.store(kFinish);
  };
  EXPECT_EQ(wait_for_burst_stop(w.world, control), kFinish);
  EXPECT_EQ(w.now_ms(), 300u);  // polled every 60 ms
}

}  // namespace
}  // namespace tr::editor::burst
