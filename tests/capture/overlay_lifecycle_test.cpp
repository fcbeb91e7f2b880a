// The overlay's lifecycle without a display: ending a capture, handing out the pending capture
// and the frame once, showing and hiding overlay windows, the timing report and capturing
// again.
#include <gtest/gtest.h>

#include <thread>

#include "app/app_state.h"
#include "base/frame_pool.h"
#include "capture/capture_commands.h"
#include "capture/capture_mode_reader.h"
#include "capture/other_displays.h"
#include "capture/overlay_events.h"
#include "capture/overlay_windows.h"
#include "delivery/delivery_commands.h"
#include "delivery/last_capture.h"
#include "settings/prefs.h"
#include "support/screen_frames.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

namespace tr::capture {

using settings::CaptureMode;
namespace {

using namespace std::chrono_literals;
using shell::Json;

// The tests fill the shared capture state by hand, then call the overlay functions directly or
// send commands through the table under the label of the asking window. What happened is read back
// from the fake app's windows and events and from the state's slots. Fixture supplies a capture on
// two displays, with "overlay" as the main window and "overlay-1" as the second. Slots are reached
// through locks, so a test must let go of its guard before it calls code that takes the same slot.
// Slots that are poisoned on purpose show which operations carry on and which report the failure.
constexpr const char* kExpired = "This capture has expired. Press the shortcut to take a new one.";

// The picture is a single RGBA pixel whatever the bounds say; the tests on placement read only the
// bounds, and get_frame only the pixel.
CapturedFrame frame(ScreenRect bounds, std::vector<std::uint8_t> pixels = {1, 2, 3, 4}) {
  CapturedFrame f;
  f.image = test::frame_of(RgbaImage{1, 1, std::move(pixels)});
  f.bounds = bounds;
  return f;
}

// The overlay's commands, and delivery's hide_overlay that closes the overlays into the toast.
void register_overlay_and_toast_commands(shell::CommandTable& table) {
  register_overlay_commands(table);
  delivery::register_delivery_commands(table);
}

struct Fixture : test::StateFixture {
  Fixture() : StateFixture(register_overlay_and_toast_commands) {}

  // A capture on two displays: frames and pending captures for "overlay" and "overlay-1".
  void hold_capture() {
    // The first star unwraps the result of locking, the second reaches the value behind the guard.
    // The guards last until this method returns, so the slots are free again when the tested code
    // runs.
    auto frames = state->frames.lock();
    (**frames)["overlay"] = frame({0, 0, 1920, 1080});
    (**frames)["overlay-1"] = frame({5000, 6000, 1280, 1024}, {9, 8, 7, 6});
    // Indexing creates each record with its defaults, and only the generation is set. The 3 comes
    // back in the answer of pending_capture.
    auto pending = state->pending.lock();
    (**pending)["overlay"].generation = 3;
    (**pending)["overlay-1"].generation = 3;
    // One entry is enough although two displays hold frames: the tests only ask whether the layout
    // was emptied.
    auto layout = state->recorded_layout.lock();
    **layout = {LayoutEntry{0, 0, 1920, 1080, 100}};
    auto edges = state->edge_maps.lock();
    (**edges)["overlay"] = {};
  }
  // The claim is the label of the overlay that took the capture for itself, or nullopt when none
  // did.
  void claim(std::optional<std::string> label) { **state->claim.lock() = std::move(label); }
  std::size_t frames_held() { return (*state->frames.lock())->size(); }
  // Only events sent to exactly this label count; a broadcast is recorded under "*" and is left
  // out.
  std::vector<std::string> events_to(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& e : app.events())
      if (e.label == label) out.push_back(e.name);
    return out;
  }
};

// `keep` decides only whether the main overlay is told. In all three cases it is hidden rather
// than destroyed, and "overlay-1" is destroyed even when it is the one named.
TEST(CloseOverlays, TellsTheMainOverlayUnlessItIsKept) {
  struct Case {
    std::optional<std::string> keep;
    std::size_t told;
  } cases[] = {{std::string("overlay"), 0}, {std::nullopt, 1}, {std::string("overlay-1"), 1}};
  for (const auto& c : cases) {
    Fixture f;
    auto& main = f.app.open_window("overlay");
    f.app.open_window("overlay-1");
    f.app.open_window("toast");
    f.hold_capture();
    f.claim("overlay-1");
    // Starting from 10 shows that closing adds one to the generation rather than setting it to a
    // fixed value.
    f.state->capture_generation = 10;

    close_overlays(f.app, c.keep);

    EXPECT_EQ(f.events_to("overlay").size(), c.told) << c.keep.value_or("none");
    // Checks the events to every label, so a message of another kind to any window would fail here
    // too.
    for (const auto& e : f.app.events()) EXPECT_EQ(e.name, "overlay:closed");
    EXPECT_FALSE(main.is_visible());
    EXPECT_FALSE(main.has_backdrop());
    EXPECT_EQ(f.app.destroyed, std::vector<std::string>{"overlay-1"});
    // The toast is no overlay and has to outlive the end of the capture.
    EXPECT_TRUE(f.app.test_window("toast")->is_visible());
    EXPECT_EQ(f.state->capture_generation.load(), 11u);
    EXPECT_EQ(f.frames_held(), 0u);
    EXPECT_TRUE((*f.state->pending.lock())->empty());
    EXPECT_TRUE((*f.state->edge_maps.lock())->empty());
    EXPECT_TRUE((*f.state->recorded_layout.lock())->empty());
    EXPECT_FALSE(**f.state->claim.lock());
  }
}

TEST(CloseOverlays, LetsGoOfEveryFrameSoTheirMemoryGoesBack) {
  Fixture f;
  FramePool pool;
  pool.keep_sizes({{4, 4}, {8, 8}});
  auto& main = f.app.open_window("overlay");
  f.app.open_window("overlay-1");
  {
    // The block releases the frames lock before close_overlays needs it.
    auto frames = f.state->frames.lock();
    (**frames)["overlay"] = CapturedFrame{pool.lease(4, 4), {0, 0, 4, 4}, 1.0f};
    (**frames)["overlay-1"] = CapturedFrame{pool.lease(8, 8), {4, 0, 8, 8}, 1.0f};
    // The backdrop is a second holder of the main frame's memory: emptying the frames map alone
    // would return only the 8 × 8 lease.
    main.set_backdrop((**frames)["overlay"].image);
  }
  // Both leases are out at this point, so the 2 further down can only come from closing.
  EXPECT_EQ(pool.idle_count(), 0u);

  close_overlays(f.app, std::nullopt);

  EXPECT_FALSE(main.has_backdrop());
  EXPECT_EQ(pool.idle_count(), 2u);  // neither the frames nor the backdrop hold one any more
}

TEST(CloseOverlays, SkipsABrokenSlotAndEmptiesTheOthers) {
  Fixture f;
  f.hold_capture();
  try {
    // The exception leaves the block while the guard is held, which poisons the pending slot. A
    // guard released before the throw would leave the slot usable and the test without a point.
    auto held = f.state->pending.lock();
    throw std::runtime_error("a task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  close_overlays(f.app, std::nullopt);
  EXPECT_EQ(f.frames_held(), 0u);
  EXPECT_TRUE((*f.state->edge_maps.lock())->empty());
  // The generation still goes up, from 0 to 1, although one slot could not be emptied.
  EXPECT_EQ(f.state->capture_generation.load(), 1u);
}

TEST(PendingCaptureCommand, HandsTheRecordOutOnceWithTheClaimOfOthers) {
  Fixture f;
  f.hold_capture();
  // The main overlay holds the claim, so "overlay-1" is told it is locked, while "overlay" itself
  // gets false below.
  f.claim("overlay");
  auto first = f.app.call(f.table, "pending_capture", Json::object(), "overlay-1");
  ASSERT_TRUE(first);
  const Json record = Json::parse(first->json_text);
  EXPECT_EQ(record["generation"], 3);
  EXPECT_EQ(record["locked"], true);
  // Searching backwards from position 0 can match only at the start, so this checks that `width`
  // is the first key of the text. A parsed object would not show the order.
  EXPECT_EQ(first->json_text.rfind(R"({"width":)", 0), 0u) << first->json_text;
  auto again = f.app.call(f.table, "pending_capture", Json::object(), "overlay-1");
  ASSERT_TRUE(again);
  // The second request still succeeds, but with no text and a null value: the first one took the
  // record out. The record of "overlay" is untouched by that.
  EXPECT_TRUE(again->json_text.empty());
  EXPECT_TRUE(again->json.is_null());

  auto own = f.app.call(f.table, "pending_capture", Json::object(), "overlay");
  ASSERT_TRUE(own);
  EXPECT_EQ(Json::parse(own->json_text)["locked"], false);
}

TEST(GetFrame, AnswersTheRawPixelsUntilTheCaptureEnds) {
  Fixture f;
  f.hold_capture();
  auto bytes = f.app.call(f.table, "get_frame", Json::object(), "overlay-1");
  ASSERT_TRUE(bytes) << bytes.error();
  EXPECT_TRUE(bytes->is_bytes);
  // The frame was stored with 6 as its last byte and is answered with 255.
  EXPECT_EQ(bytes->bytes, (shell::Bytes{9, 8, 7, 255}));  // frames are opaque

  auto& main = f.app.open_window("overlay");
  // Ending the capture from one overlay drops the frames of all, without a toast in this case.
  ASSERT_TRUE(f.app.call(f.table, "hide_overlay", {{"toast", false}}, "overlay"));
  EXPECT_FALSE(main.is_visible());
  auto expired = f.app.call(f.table, "get_frame", Json::object(), "overlay");
  ASSERT_FALSE(expired);
  EXPECT_EQ(expired.error(), kExpired);
}

// Unlike close_overlays, which passes over a poisoned slot, get_frame hands the lock's error to
// the page that asked.
TEST(GetFrame, ReportsABrokenFramesLock) {
  Fixture f;
  f.hold_capture();
  try {
    auto held = f.state->frames.lock();
    throw std::runtime_error("a task failed while holding the lock");
  } catch (const std::runtime_error&) {
  }
  auto answer = f.app.call(f.table, "get_frame", Json::object(), "overlay");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "poisoned lock: another task failed inside");
}

TEST(ShowOverlay, ShowsAnOverlayWithAFrameOnItsDisplayAndRemovesOneWithout) {
  Fixture f;
  f.hold_capture();
  // Opened hidden, so that being visible afterwards is the work of the command.
  auto& other = f.app.open_window("overlay-1", false);
  ASSERT_TRUE(f.app.call(f.table, "show_overlay", Json::object(), "overlay-1"));
  EXPECT_TRUE(other.is_visible());
  EXPECT_TRUE(other.shown_inactive());
  ASSERT_EQ(other.placements().size(), 1u);
  const auto& placed = other.placements().back();
  // These are the bounds hold_capture gave to the frame of "overlay-1", so the display is taken
  // from the frame held for the asking window.
  EXPECT_EQ(placed.display.bounds, (ScreenRect{5000, 6000, 1280, 1024}));
  EXPECT_EQ(placed.display.scale, 1.0);
  EXPECT_EQ(placed.rect.width, 1280);
  EXPECT_EQ(placed.rect.height, 1024);

  // No frame is held under "overlay-2". The command still succeeds, but the window is destroyed
  // instead of shown.
  f.app.open_window("overlay-2", false);
  ASSERT_TRUE(f.app.call(f.table, "show_overlay", Json::object(), "overlay-2"));
  EXPECT_EQ(f.app.destroyed, std::vector<std::string>{"overlay-2"});
}

TEST(HideOverlay, ShowsTheToastOnTheDisplayOfTheAskingOverlay) {
  Fixture f;
  f.hold_capture();
  f.app.open_window("overlay");
  f.app.open_window("overlay-1", false);
  ASSERT_TRUE(f.app.call(f.table, "show_overlay", Json::object(), "overlay-1"));
  // hide_overlay shows the toast only when there is a last capture; an empty image is enough for
  // that.
  delivery::set_last_capture(
      f.app, delivery::LastCapture{std::nullopt, std::make_shared<const RgbaImage>(), 1.0f});
  // Read after set_last_capture, so that the comparison at the end covers hide_overlay alone.
  const auto generation = f.state->toast_generation.load();

  ASSERT_TRUE(f.app.call(f.table, "hide_overlay", {{"toast", true}}, "overlay-1"));

  // The capture ended, and the asking overlay's own window went with it.
  EXPECT_EQ(f.frames_held(), 0u);
  EXPECT_EQ(f.events_to("overlay"), std::vector<std::string>{"overlay:closed"});
  // The window that asked no longer exists, yet the toast's position below still follows its
  // display.
  EXPECT_EQ(f.app.test_window("overlay-1"), nullptr);
  auto* toast = f.app.test_window("toast");
  ASSERT_NE(toast, nullptr);
  EXPECT_TRUE(toast->shown_inactive());
  // Bottom-right of the 1280 × 1024 display at (5000, 6000), 12 px in from each edge.
  ASSERT_FALSE(toast->placements().empty());
  const auto& placed = toast->placements().back();
  // The rectangle is relative to the display, so its origin is added first. 414 wide plus the
  // margin of 12 is 426, which puts the left edge at 5854; 132 high plus 12 is 144, which puts the
  // top at 6880.
  EXPECT_EQ(placed.display.bounds.x + placed.rect.x, 5000 + 1280 - 426);
  EXPECT_EQ(placed.display.bounds.y + placed.rect.y, 6000 + 1024 - 144);
  EXPECT_EQ(placed.rect.width, 414);
  EXPECT_EQ(placed.rect.height, 132);
  // Showing the toast leaves the generation alone and keeps the copy; the reset in the next test
  // does neither.
  EXPECT_EQ(f.state->toast_generation.load(), generation);
  EXPECT_TRUE(**f.state->last_capture.lock());
}

TEST(HideOverlay, WithoutTheToastOrACopyOnlyResetsTheToastState) {
  // Each round lacks one of the two conditions: with false there is a copy but no wish for a
  // toast, with true the wish but no copy. Both must end in the same reset.
  for (bool toast : {false, true}) {
    Fixture f;
    f.hold_capture();
    f.app.open_window("overlay");
    if (!toast)
      delivery::set_last_capture(
          f.app, delivery::LastCapture{std::nullopt, std::make_shared<const RgbaImage>(), 1.0f});
    const auto generation = f.state->toast_generation.load();
    ASSERT_TRUE(f.app.call(f.table, "hide_overlay", {{"toast", toast}}, "overlay"));
    EXPECT_EQ(f.app.test_window("toast"), nullptr);
    EXPECT_EQ(f.state->toast_generation.load(), generation + 1);
    EXPECT_FALSE(**f.state->last_capture.lock());
  }
}

TEST(ReportTiming, TakesThePressTimeOnlyOnce) {
  Fixture f;
  **f.state->pressed_at.lock() = std::chrono::steady_clock::now() - 250ms;
  // Has to exist before the first report, since the lines are checked in what it collected.
  test::StderrCapture log;
  // This label is logged, with 3.6 rounded to 4, but leaves the press time in place for the report
  // that the frame is on screen.
  ASSERT_TRUE(f.app.call(f.table, "report_timing", {{"label", "frame decoded"}, {"ms", 3.6}}));
  EXPECT_TRUE(**f.state->pressed_at.lock());
  const Json timing = {{"label", "frame on screen after overlay shown"}, {"ms", 41.2}};
  ASSERT_TRUE(f.app.call(f.table, "report_timing", timing, "overlay"));
  EXPECT_FALSE(**f.state->pressed_at.lock());
  // The second overlay reports the same step, but the press time is already gone, so its own line
  // is logged without another total.
  ASSERT_TRUE(f.app.call(f.table, "report_timing", timing, "overlay-1"));
  const std::string text = log.text();
  EXPECT_NE(text.find("frame decoded: 4 ms"), std::string::npos) << text;
  EXPECT_NE(text.find("frame on screen after overlay shown: 41 ms"), std::string::npos) << text;
  // Found once and not again after that position: the total from shortcut to screen appears
  // exactly once for two reports.
  const auto first = text.find("shortcut to screen: ");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find("shortcut to screen: ", first + 1), std::string::npos) << text;
}

TEST(CaptureAgain, EndsTheCaptureAndAsksForANewOneAfterAPause) {
  Fixture f;
  f.hold_capture();
  ASSERT_TRUE(f.app.call(f.table, "capture_again", {{"mode", "window"}}));
  EXPECT_EQ(f.frames_held(), 0u);
  EXPECT_EQ(f.events_to("overlay").size(), 0u);  // no window was open to be told
  // The new capture is posted after a pause; with no overlay window it stops at once.
  const auto end = std::chrono::steady_clock::now() + 5s;
  // The task arrives later from outside this thread, so the test polls for it. The limit of 5 s
  // turns a missing post into a failed check instead of a hang.
  while (f.app.posted_count() == 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(10ms);
  EXPECT_EQ(f.app.run_posted(), 1);
}

TEST(CaptureAgain, RefusesAWordThatIsNoMode) {
  Fixture f;
  f.hold_capture();
  auto answer = f.app.call(f.table, "capture_again", {{"mode", "area"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "invalid args `mode` for command `capture_again`: unknown variant `area`, expected "
            "one of `region`, `window`, `full`");
  // The mode is read before anything is ended, so a refused request leaves both frames of the
  // running capture in place.
  EXPECT_EQ(f.frames_held(), 2u);
}

TEST(CaptureModeReader, ReadsANameOrAMapOfOneNameToNull) {
  // A set `mode` means that reading must succeed and `error` is not looked at; without it the
  // error text has to match exactly.
  struct Case {
    Json value;
    std::optional<settings::CaptureMode> mode;
    std::string error;
  } cases[] = {
      {"region", CaptureMode::Region, ""},
      {"full", CaptureMode::Full, ""},
      {{{"window", nullptr}}, CaptureMode::Window, ""},
      {"Full", std::nullopt, "unknown variant `Full`, expected one of `region`, `window`, `full`"},
      {5, std::nullopt, "invalid type: integer `5`, expected string or map"},
      {{{"window", 1}}, std::nullopt, "invalid type: integer `1`, expected unit variant"},
      {{{"window", nullptr}, {"full", nullptr}}, std::nullopt,
       "invalid value: map, expected map with a single key"},
  };
  for (const auto& c : cases) {
    auto read = capture_mode_from_json(c.value);
    if (c.mode) {
      ASSERT_TRUE(read) << c.value.dump() << ": " << read.error();
      EXPECT_EQ(*read, *c.mode);
    } else {
      ASSERT_FALSE(read) << c.value.dump();
      EXPECT_EQ(read.error(), c.error);
    }
  }
}

TEST(DisplayLayout, IsSortedAndComparesScalesInWholePercent) {
  // Only the left edge, the width and the scale vary; the top is 0 and the height 1080 for each
  // display.
  auto d = [](std::int32_t x, std::uint32_t w, double scale) {
    platform::DisplayInfo info;
    info.bounds = {x, 0, w, 1080};
    info.scale = scale;
    return info;
  };
  // The right display is passed first and comes out second, so two listings of the same displays
  // in a different order compare equal.
  EXPECT_EQ(layout_of({d(1920, 1280, 1.0), d(0, 1920, 1.25)}),
            (std::vector<LayoutEntry>{{0, 0, 1920, 1080, 125}, {1920, 0, 1280, 1080, 100}}));
  // 125.1 and 125.4 percent both become 125, so a tiny difference in the reported scale is no
  // change of layout.
  EXPECT_EQ(layout_of({d(0, 1920, 1.251)}), layout_of({d(0, 1920, 1.254)}));
  EXPECT_NE(layout_of({d(0, 1920, 1.25)}), layout_of({d(0, 1920, 1.5)}));
  EXPECT_EQ(scale_percent(1.005), 100u);  // 100.49999...
  // 2.125 and its 212.5 percent are exact in binary, so this is a true half, unlike the line
  // above.
  EXPECT_EQ(scale_percent(2.125), 213u);  // halves away from zero
  // Negative and not-a-number scales give 0, and a result too large for 32 bits stops at the
  // highest value: converting such doubles directly would be undefined.
  EXPECT_EQ(scale_percent(-1.0), 0u);
  EXPECT_EQ(scale_percent(std::nan("")), 0u);
  EXPECT_EQ(scale_percent(1e12), 4294967295u);
}

TEST(CaptureFailed, ReachesEveryWindowAndShowsTheOverlayOnTheDisplayUnderThePointer) {
  Fixture f;
  f.app.screen = {shell::Display{"A", {0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 1.0, true},
                  shell::Display{"B", {1920, 0, 1280, 1024}, {1920, 0, 1280, 1024}, 1.0, false}};
  // x 2000 lies between 1920 and 3200, which is display B, while A is the primary one. Falling
  // back to the primary would therefore be noticed.
  f.app.pointer = std::make_pair(2000, 10);
  auto& main = f.app.open_window("overlay", false);
  emit_capture_failed(f.app, main, CaptureMode::Window, "The screen couldn't be captured (x).");
  const auto sent = f.app.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "*");
  EXPECT_EQ(sent[0].name, "capture:failed");
  // Compared as text, so the order of the keys counts as well as their values.
  EXPECT_EQ(sent[0].text,
            R"({"message":"The screen couldn't be captured (x).","mode":"window","toolbarLook":"light-frosted"})");
  ASSERT_EQ(main.placements().size(), 1u);
  EXPECT_EQ(main.placements()[0].display.bounds, (ScreenRect{1920, 0, 1280, 1024}));
  EXPECT_TRUE(main.is_visible());
  // The failure card takes the focus, whereas show_overlay shows its window inactive.
  EXPECT_TRUE(main.focused());

  // Without a pointer the primary display takes it; without any display the window stays.
  f.app.pointer.reset();
  emit_capture_failed(f.app, main, CaptureMode::Region, "x");
  EXPECT_EQ(main.placements().back().display.bounds, (ScreenRect{0, 0, 1920, 1080}));
  f.app.screen.clear();
  emit_capture_failed(f.app, main, CaptureMode::Region, "x");
  // Still the two placements from the calls before: with no display known the third call moves
  // nothing.
  EXPECT_EQ(main.placements().size(), 2u);
}

TEST(CaptureFailed, CarriesTheToolbarLookOfTheMoment) {
  // The failure card may be the first thing a page ever shows: it needs the look from here.
  for (const auto look : {settings::ToolbarLook::Dark, settings::ToolbarLook::DarkFrosted}) {
    Fixture f;
    settings::Settings s;
    s.toolbar_look = look;
    f.app.manage(std::make_shared<settings::Prefs>("/nonexistent/settings.json", s));
    auto& main = f.app.open_window("overlay", false);
    emit_capture_failed(f.app, main, CaptureMode::Region, "x");
    ASSERT_EQ(f.app.events().size(), 1u);
    const auto payload = nlohmann::json::parse(f.app.events()[0].text);
    EXPECT_EQ(payload["toolbarLook"], std::string(settings::name_of(look)));
  }
}

TEST(DisplayCheck, LeavesACaptureAloneWhenNoFrameIsHeld) {
  Fixture f;
  **f.state->recorded_layout.lock() = {LayoutEntry{0, 0, 1, 1, 100}};
  auto& main = f.app.open_window("overlay", false);
  watch_overlay_window(main, f.app);
  watch_overlay_window(main, f.app);  // watched once however often asked
  // A resize would be a reason to compare the layouts, but no frame is held here, so no task is
  // posted and the recorded entry stays.
  main.report(shell::WindowEvent::Resized);
  EXPECT_EQ(f.app.posted_count(), 0u);
  EXPECT_EQ((*f.state->recorded_layout.lock())->size(), 1u);
}

}  // namespace
}  // namespace tr::capture
