// A scrolling capture without a display: its progress payload and where it goes, the taller-area
// rule, one capture at a time, stopping, the preview's push rule, the picture handed over at the
// end, and the capture cycles driven by a made-up screen on a made-up clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "capture/capture_state.h"
#include "editor/scroll/scroll_commands.h"
#include "editor/scroll/scroll_session.h"
#include "editor/sessions.h"
#include "shell/command_table.h"
#include "support/fake_app.h"

namespace tr::editor::scroll {
namespace {

using namespace std::chrono_literals;

// A page `rows` tall and `width` wide whose every row is different: each 8-pixel block of a row
// has its own grey drawn from the row and the block.
RgbaImage tall_page(std::uint32_t width, std::uint32_t rows) {
  // The size is computed in size_t so that a tall page's byte count isn't worked out in 32 bits.
  RgbaImage page{width, rows, std::vector<std::uint8_t>(std::size_t{width} * rows * 4u)};
  for (std::uint32_t y = 0; y < rows; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      // The row sits above the low 8 bits and the block number inside them, so two blocks share a
      // key only if x / 8 reaches 256, at a width over 2048. The widest page here is 300, whose
      // last block is 37. Distinct rows matter because the stitcher finds how far a grab moved by
      // comparing rows.
      std::uint64_t z = (std::uint64_t{y} << 8 | x / 8) * 0x9E3779B97F4A7C15ull;
      z ^= z >> 29;
      z *= 0xBF58476D1CE4E5B9ull;
      const auto v = static_cast<std::uint8_t>(z >> 56);
      std::uint8_t* p = page.pixels.data() + (std::size_t{y} * width + x) * 4u;
      p[0] = v, p[1] = static_cast<std::uint8_t>(v ^ 0x5A), p[2] = static_cast<std::uint8_t>(255 - v),
      p[3] = 255;
    }
  return page;
}

// Cuts out what a view `count` rows tall shows when scrolled to `top`. The caller must keep top +
// count within the page, as the iterators are not checked.
RgbaImage rows_of(const RgbaImage& page, std::uint32_t top, std::uint32_t count) {
  const std::size_t row = std::size_t{page.width} * 4u;
  RgbaImage out{page.width, count, {}};
  out.pixels.assign(page.pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                    page.pixels.begin() + static_cast<std::ptrdiff_t>((top + count) * row));
  return out;
}

// A screen scripted grab by grab, on a clock that only moves when the cycles sleep (plus a
// fixed cost per grab).
struct Scripted {
  std::deque<Result<RgbaImage>> grabs;  // when empty, the control is asked to stop
  bool strip_open = true;
  std::vector<ScrollProgress> sent;
  std::vector<std::chrono::milliseconds> sleeps;
  ScrollClock::time_point clock{};
  std::chrono::milliseconds grab_cost = 20ms;
  // May stay null, but then the run has to end by itself before `grabs` is empty, because a grab
  // takes the front element without checking.
  ScrollControl* control = nullptr;

  // The callbacks hold `this`, so the Scripted must outlive the world and stay where it is. A
  // copied Scripted needs its own call to world(), or the callbacks would go on working on the
  // original.
  ScrollWorld world() {
    ScrollWorld w;
    w.grab = [this]() -> Result<RgbaImage> {
      // The cost is charged for a failed grab too, so the cycles see time pass whether or not a
      // picture comes back.
      clock += grab_cost;
      auto next = std::move(grabs.front());
      grabs.pop_front();
      // The stop code is set while the last picture is being handed over. The cycle that takes it
      // still stitches and reports it, and the check before the next grab then ends the run, so
      // the empty queue isn't read.
      if (grabs.empty() && control) control->stop_code.exchange(kScrollFinish);
      return next;
    };
    w.strip_open = [this] { return strip_open; };
    w.emit = [this](const ScrollProgress& p) { sent.push_back(p); };
    w.sleep = [this](std::chrono::milliseconds t) {
      sleeps.push_back(t);
      clock += t;
      // True means the program goes on; false would tell the cycles that it is stopping.
      return true;
    };
    w.now = [this] { return clock; };
    return w;
  }
};

std::vector<std::string> states_of(const std::vector<ScrollProgress>& sent) {
  std::vector<std::string> out;
  for (const auto& p : sent) out.push_back(p.state);
  return out;
}

TEST(ScrollProgress, IsWrittenWithItsKeysInOrder) {
  struct Case {
    ScrollProgress progress;
    const char* json;
  } cases[] = {
      {{0, "ok", std::nullopt, 0}, R"({"height":0,"state":"ok","message":null,"preview":0,"max":20000})"},
      {{1234, "still", std::nullopt, 7}, R"({"height":1234,"state":"still","message":null,"preview":7,"max":20000})"},
      {{20000, "full", std::nullopt, 31}, R"({"height":20000,"state":"full","message":null,"preview":31,"max":20000})"},
      {{88, "error", std::string(kDisplayGone), 2},
       R"({"height":88,"state":"error","message":"That display isn't connected anymore.","preview":2,"max":20000})"},
      {{5, "error", screen_not_captured("server said \"no\""), 0},
       R"({"height":5,"state":"error","message":"The screen couldn't be captured (server said \"no\").","preview":0,"max":20000})"},
  };
  // Comparing the text rather than parsed JSON makes key order count, along with null for a
  // missing message and the escaped quotes inside the server's words.
  for (const auto& c : cases) EXPECT_EQ(scroll_progress_json(c.progress), c.json);
}

TEST(ScrollProgress, GoesToThePanelTheStripAndTheOutlineInThatOrder) {
  test::FakeApp app;
  emit_scroll_progress(app, 300, "lost", std::nullopt, 4);
  const auto events = app.events();
  // Has to hold before the loop, which indexes three events.
  ASSERT_EQ(events.size(), 3u);
  const char* labels[] = {"scroll-panel", "scroll-strip", "scroll-frame"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].label, labels[i]);
    EXPECT_EQ(events[i].name, "scroll:progress");
    EXPECT_EQ(events[i].text, R"({"height":300,"state":"lost","message":null,"preview":4,"max":20000})");
  }
}

TEST(StartScrolling, AnAreaUnderFortyPixelsIsTooShort) {
  DisplayArea area;
  for (std::uint32_t h : {1u, 39u}) {
    // Only the height is set, so the answer rests on it alone: 39 is the tallest refused and 40
    // the shortest accepted.
    area.h = h;
    auto checked = check_scroll_area(area);
    ASSERT_FALSE(checked) << h;
    EXPECT_EQ(checked.error(), "Select a taller area: the part of the window that scrolls.");
  }
  for (std::uint32_t h : {40u, 1080u}) {
    area.h = h;
    EXPECT_TRUE(check_scroll_area(area)) << h;
  }
}

TEST(StartScrolling, OneCaptureAtATimeUntilItsEndReleasesTheState) {
  Scrolling scrolling;
  auto first = std::make_shared<ScrollControl>();
  // Claiming stores the shared control in the state, which is how a later stop request reaches the
  // running cycles. While one is stored, another claim fails.
  ASSERT_TRUE(claim_scrolling(scrolling, first));
  auto second = claim_scrolling(scrolling, std::make_shared<ScrollControl>());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "A scrolling capture is already running.");
  EXPECT_EQ(**scrolling.control.lock(), first);  // the running one stays

  **scrolling.preview.lock() = {1, 2, 3};
  // Release clears the control, so that the next claim succeeds, and the preview bytes, so that
  // the next capture doesn't start with the old picture.
  release_scrolling(scrolling);
  EXPECT_EQ(**scrolling.control.lock(), nullptr);
  EXPECT_TRUE((*scrolling.preview.lock())->empty());
  EXPECT_TRUE(claim_scrolling(scrolling, std::make_shared<ScrollControl>()));
}

TEST(FinishScrolling, WritesTheLastCodeAskedForAndAnswersWhetherOneRuns) {
  Scrolling scrolling;
  EXPECT_FALSE(finish_scrolling(scrolling, false));
  auto control = std::make_shared<ScrollControl>();
  ASSERT_TRUE(claim_scrolling(scrolling, control));
  EXPECT_TRUE(finish_scrolling(scrolling, false));
  EXPECT_EQ(control->stop_code.load(), 1);
  // The newest request replaces the earlier one: cancelling turns 1 into 2, and the plain finish
  // after it turns 2 back into 1.
  EXPECT_TRUE(finish_scrolling(scrolling, true));
  EXPECT_EQ(control->stop_code.load(), 2);
  EXPECT_TRUE(finish_scrolling(scrolling, false));
  EXPECT_EQ(control->stop_code.load(), 1);
}

TEST(ScrollCommands, StopWithoutACaptureAnswersNullAndThePreviewIsTheStoredBytes) {
  test::FakeApp app;
  auto scrolling = std::make_shared<Scrolling>();
  // The app and the test share this one state, so bytes and controls the test puts in it below are
  // what the commands find.
  app.manage(scrolling);
  shell::CommandTable table;
  register_scroll_commands(table);

  // Stopping when nothing runs is a success with a null answer, not an error, so the panel may ask
  // after the capture has already ended.
  auto stopped = app.call(table, "stop_scrolling", {{"cancel", false}}, "scroll-panel");
  ASSERT_TRUE(stopped);
  EXPECT_TRUE(stopped->json.is_null());
  EXPECT_FALSE(stopped->is_bytes);

  // Before anything is stored the reply is still of the bytes kind, only with no bytes in it.
  auto empty = app.call(table, "scroll_preview", shell::Json::object(), "scroll-strip");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->is_bytes);
  EXPECT_TRUE(empty->bytes.empty());
  **scrolling->preview.lock() = {0x89, 'P', 'N', 'G'};
  auto stored = app.call(table, "scroll_preview", shell::Json::object(), "scroll-strip");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->bytes, (std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}));

  auto control = std::make_shared<ScrollControl>();
  ASSERT_TRUE(claim_scrolling(*scrolling, control));
  ASSERT_TRUE(app.call(table, "stop_scrolling", {{"cancel", true}}, "scroll-panel"));
  EXPECT_EQ(control->stop_code.load(), 2);
}

TEST(ScrollCommands, ATooShortAreaFailsAndLeavesTheOverlayItsFrame) {
  test::FakeApp app;
  app.manage(std::make_shared<Scrolling>());
  auto captured = std::make_shared<capture::CaptureState>();
  app.manage(captured);
  capture::CapturedFrame frame;
  frame.bounds = ScreenRect{0, 0, 800, 600};
  // The image has the display's size, so the ratio is 1 and the region's 39 rows below stay 39,
  // one under the limit.
  frame.image = ScreenFrame::allocate(800, 600);
  (**captured->frames.lock())["overlay"] = frame;
  shell::CommandTable table;
  register_scroll_commands(table);

  auto refused = app.call(table, "start_scrolling",
                          {{"region", {{"x", 10}, {"y", 10}, {"w", 300}, {"h", 39}}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "Select a taller area: the part of the window that scrolls.");
  // The refusal leaves the frame in the map, so the user can select again on the same overlay, and
  // no capture is left claimed to block that next try.
  EXPECT_EQ((*captured->frames.lock())->count("overlay"), 1u);
  EXPECT_EQ(**app.state<Scrolling>()->control.lock(), nullptr);

  // At 200 rows this region is tall enough, so the missing frame for "overlay-2" is what makes it
  // fail.
  auto expired = app.call(table, "start_scrolling",
                          {{"region", {{"x", 10}, {"y", 10}, {"w", 300}, {"h", 200}}}}, "overlay-2");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), "This capture has expired. Press the shortcut to take a new one.");
}

TEST(PreviewPush, IsDueAtOnceWhenFullOrFirstElseEvery250Ms) {
  const ScrollClock::time_point t0{};
  struct Case {
    bool full;
    std::optional<ScrollClock::time_point> last;
    ScrollClock::time_point now;
    bool due;
  } cases[] = {
      {false, std::nullopt, t0, true},
      {false, t0, t0 + 249ms, false},
      {false, t0, t0 + 250ms, true},
      {true, t0, t0 + 1ms, true},
      {false, t0, t0 + 10s, true},
  };
  // An empty `last` means nothing has been pushed yet. The interval includes its end, so 249 ms is
  // too early and 250 ms is due, while a full picture is due after 1 ms.
  for (const auto& c : cases) EXPECT_EQ(preview_push_due(c.full, c.last, c.now), c.due);
}

TEST(HandOff, OneXDividesByTheDisplayScaleElseThePictureKeepsItsSizeAndScale) {
  const RgbaImage picture = tall_page(300, 451);
  struct Case {
    std::optional<double> scale;
    bool at_1x;
    std::uint32_t width, height;
    float recorded;
  } cases[] = {
      {1.5, true, 200, 301, 1.0f},   // 451 / 1.5 = 300.67
      {1.5, false, 300, 451, 1.5f},
      {2.0, true, 150, 226, 1.0f},   // 225.5 rounds up
      {std::nullopt, false, 300, 451, 1.0f},
      {std::nan(""), true, 300, 451, 1.0f},
      {-2.0, false, 300, 451, 1.0f},
  };
  for (const auto& c : cases) {
    // A missing, NaN or negative scale counts as 1: the picture keeps its size even when 1x is
    // asked for, and 1.0 is recorded. A picture reduced to 1x also records 1.0, because its pixels
    // no longer carry the display's scale.
    const HandOff out = hand_off(picture, c.scale, c.at_1x);
    EXPECT_EQ(out.picture.width, c.width);
    EXPECT_EQ(out.picture.height, c.height);
    EXPECT_EQ(out.picture.pixels.size(), std::size_t{c.width} * c.height * 4u);
    EXPECT_EQ(out.scale, c.recorded);
  }
}

TEST(ScrollCycles, FiveFailedGrabsInARowAreForgivenTheSixthStopsWithTheHeightSoFar) {
  const RgbaImage page = tall_page(64, 400);
  Scrolling scrolling;
  ScrollControl control;
  Scripted screen;
  screen.control = &control;
  screen.grabs.push_back(rows_of(page, 0, 120));
  // These five produce no progress message, and the good grab after them starts the count again.
  // Without that reset the first failure of the next batch would already be the sixth.
  for (int i = 0; i < 5; ++i) screen.grabs.push_back(fail("no picture"));
  screen.grabs.push_back(rows_of(page, 30, 120));
  // Only the sixth failure has different words, so the message checked below shows that the latest
  // error is the one reported.
  for (int i = 0; i < 6; ++i) screen.grabs.push_back(fail(i < 5 ? "no picture" : "the server hung up"));
  // Also keeps the queue from running empty, so the script doesn't ask for a stop and the failures
  // alone end the run.
  screen.grabs.push_back(rows_of(page, 60, 120));  // never taken
  auto world = screen.world();
  ScrollCapture capture;
  EXPECT_EQ(run_scroll_cycles(world, control, scrolling, capture), CyclesEnd::failed);
  EXPECT_EQ(states_of(screen.sent), (std::vector<std::string>{"ok", "ok", "error"}));
  const ScrollProgress& error = screen.sent.back();
  // The first grab gives 120 rows and the one 30 rows further down adds 30, so the error reports
  // 150.
  EXPECT_EQ(error.height, 150u);
  EXPECT_EQ(error.message, "The screen couldn't be captured (the server hung up).");
  EXPECT_EQ(error.preview, screen.sent[1].preview);
  EXPECT_EQ(screen.grabs.size(), 1u);
}

TEST(ScrollCycles, AStillScreenSaysStillWithoutNewPreviewsAndEachCycleLasts140Ms) {
  const RgbaImage page = tall_page(64, 200);
  Scrolling scrolling;
  ScrollControl control;
  Scripted screen;
  screen.control = &control;
  for (int i = 0; i < 6; ++i) screen.grabs.push_back(rows_of(page, 0, 100));
  auto world = screen.world();
  ScrollCapture capture;
  EXPECT_EQ(run_scroll_cycles(world, control, scrolling, capture), CyclesEnd::stopped);
  EXPECT_EQ(states_of(screen.sent),
            (std::vector<std::string>{"ok", "still", "still", "still", "still", "still"}));
  for (const auto& p : screen.sent) {
    EXPECT_EQ(p.height, 100u);
    // By the third cycle 280 ms have passed and a push would be due by time, but a still grab adds
    // nothing to the preview, so the count stays at 1.
    EXPECT_EQ(p.preview, 1u);  // the first frame only
    EXPECT_EQ(p.message, std::nullopt);
  }
  for (auto slept : screen.sleeps) EXPECT_EQ(slept, 120ms);  // 140 less the grab's 20
  EXPECT_FALSE((*scrolling.preview.lock())->empty());
}

TEST(ScrollCycles, PreviewsAreStoredOnlyWhileTheStripIsOpenAtMostEvery250Ms) {
  const RgbaImage page = tall_page(64, 2000);
  Scrolling scrolling;
  ScrollControl control;
  Scripted screen;
  screen.control = &control;
  // Tops 0 to 400 in steps of 20 make 21 grabs of 100 rows, which stitch to 400 + 100 = 500.
  for (std::uint32_t top = 0; top <= 400; top += 20) screen.grabs.push_back(rows_of(page, top, 100));
  screen.strip_open = false;
  auto world = screen.world();
  ScrollCapture capture;
  // Closed strip: nothing encoded, ever.
  Scripted closed = screen;
  auto closed_world = closed.world();
  ScrollControl closed_control;
  // The copy brought along the pointer to `control`. Left so, the end of the closed run would set
  // that stop code, and the open run below would end before its first grab.
  closed.control = &closed_control;
  ScrollCapture closed_capture;
  Scrolling closed_state;
  run_scroll_cycles(closed_world, closed_control, closed_state, closed_capture);
  EXPECT_EQ(closed.sent.back().preview, 0u);
  EXPECT_TRUE((*closed_state.preview.lock())->empty());
  EXPECT_EQ(closed.sent.back().height, 500u);

  // Open strip: the first grab, then at most one push every 250 ms (a cycle is 140 ms).
  screen.strip_open = true;
  run_scroll_cycles(world, control, scrolling, capture);
  std::vector<std::uint32_t> counts;
  for (const auto& p : screen.sent) counts.push_back(p.preview);
  EXPECT_EQ(counts.front(), 1u);
  for (std::size_t i = 1; i < counts.size(); ++i) {
    // The counts are unsigned, so a count that went down would wrap to a huge difference and fail
    // here as well.
    EXPECT_LE(counts[i] - counts[i - 1], 1u);
    if (i >= 2) EXPECT_LE(counts[i] - counts[i - 2], 1u) << i;  // 280 ms hold one push at most
  }
  // After the push at cycle 0, cycle 1 comes 140 ms later, too early, and cycle 2 comes 280 ms
  // later and is due. The pattern repeats up to cycle 20, which makes 11.
  EXPECT_EQ(counts.back(), 11u);  // 21 grabs: pushes at cycles 0, 2, 4, … 20
  EXPECT_EQ(screen.sent.back().height, 500u);
}

TEST(ScrollCycles, TheCapStopsAtExactlyTwentyThousandRowsWithAPreviewPushedAtOnce) {
  const RgbaImage page = tall_page(32, 21000);
  Scrolling scrolling;
  ScrollControl control;
  Scripted screen;
  // The first 200 rows plus 330 steps of 60 come to exactly 20000. The tops go on past that point,
  // so grabs are left over and the cap ends the run; no control is attached to this script to stop
  // it.
  for (std::uint32_t top = 0; top + 200 <= 21000; top += 60) screen.grabs.push_back(rows_of(page, top, 200));
  auto world = screen.world();
  ScrollCapture capture;
  EXPECT_EQ(run_scroll_cycles(world, control, scrolling, capture), CyclesEnd::full);
  EXPECT_EQ(screen.sent.back().state, "full");
  EXPECT_EQ(screen.sent.back().height, 20000u);
  EXPECT_EQ(screen.sent.back().preview, screen.sent[screen.sent.size() - 2].preview + 1);
  // Composing takes the stitcher over, so the capture's heights and states have to be checked
  // before this.
  auto picture = compose_scroll_image(std::move(capture.stitcher));
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->height, 20000u);
  EXPECT_EQ(picture->pixels, rows_of(page, 0, 20000).pixels);
}

TEST(ScrollCycles, AStopCodeEndsTheCyclesBeforeTheNextGrabAndTheWaitReadsTheLastCode) {
  Scrolling scrolling;
  ScrollControl control;
  // The code is set before the run starts, so the one queued grab must stay untaken and no
  // progress may be sent.
  control.stop_code.exchange(kScrollCancel);
  Scripted screen;
  screen.grabs.push_back(tall_page(64, 100));
  auto world = screen.world();
  ScrollCapture capture;
  EXPECT_EQ(run_scroll_cycles(world, control, scrolling, capture), CyclesEnd::stopped);
  EXPECT_TRUE(screen.sent.empty());
  EXPECT_EQ(screen.grabs.size(), 1u);

  ScrollControl later;
  int polls = 0;
  // Replaces the scripted sleep to count the polls. The code appears during the third 60 ms sleep
  // and is read right after it, so no fourth sleep happens.
  world.sleep = [&](std::chrono::milliseconds t) {
    EXPECT_EQ(t, 60ms);
    if (++polls == 3) later.stop_code.exchange(kScrollFinish);
    return true;
  };
  EXPECT_EQ(wait_for_stop_code(world, later), kScrollFinish);
  EXPECT_EQ(polls, 3);
  // With no code set the wait would go on polling, so a sleep that answers false has to end it,
  // and the answer is then cancel.
  world.sleep = [](std::chrono::milliseconds) { return false; };  // the program is stopping
  ScrollControl never;
  EXPECT_EQ(wait_for_stop_code(world, never), kScrollCancel);
}

}  // namespace
}  // namespace tr::editor::scroll
