// The toast window without a display: where it goes, how it is built, rebuilt one at a time,
// and grown upwards to its card.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/app_state.h"
#include "capture/window_geometry.h"
#include "delivery/delivery_commands.h"
#include "delivery/toast_window.h"
#include "support/state_fixture.h"

namespace tr::delivery {
namespace {

using shell::Json;

// Covers the toast's geometry first as plain arithmetic and then through a fake window that
// records every placement. `show_toast` builds the window or replaces the one there, `fit_toast`
// grows it to the height its page reports, and `close_toast` destroys it and resets the toast
// state. Heights arrive in logical pixels, while placements are in physical pixels, so the
// display's scale runs through all the expected numbers.
TEST(ToastSpot, IsTwelveLogicalPixelsInFromTheBottomRight) {
  struct Case {
    // The toast is 414 by 132 logical pixels, so its corner lies 426 and 144 in from the area's
    // far edges. At scale 1.5 that is 639 and 216: 2880 - 639 = 2241 and 1560 - 216 = 1344. The
    // third area starts at a negative x, as on a display left of the main one.
    ToastArea area;
    double x, y;
  } cases[] = {
      {{{0, 0, 1920, 1040}, 1.0}, 1494, 896},
      {{{0, 0, 2880, 1560}, 1.5}, 2241, 1344},
      {{{-1280, 100, 1280, 924}, 1.0}, -426, 880},
  };
  for (const auto& c : cases) {
    const auto spot = toast_spot(c.area);
    EXPECT_DOUBLE_EQ(spot.x, c.x);
    EXPECT_DOUBLE_EQ(spot.y, c.y);
  }
}

TEST(ToastArea, IsTheWorkAreaUnlessItIsEmpty) {
  platform::DisplayInfo d;
  d.bounds = {0, 0, 1920, 1080};
  d.work_area = {0, 0, 1920, 1040};
  d.scale = 1.25;
  auto area = toast_area_of(d);
  EXPECT_EQ(area.rect.height, 1040u);
  EXPECT_EQ(area.scale, 1.25);
  // One zero side is enough to count as empty. The height of 1080 shows that the whole bounds are
  // used, not just the missing side.
  d.work_area = {0, 0, 0, 1040};
  EXPECT_EQ(toast_area_of(d).rect.height, 1080u);
  d.work_area = {0, 0, 1920, 0};
  EXPECT_EQ(toast_area_of(d).rect.height, 1080u);
}

TEST(FitToastTarget, HoldsTheCardBetween132And264LogicalPixels) {
  struct Case {
    // Heights that aren't finite fall back to the smallest card, so infinity gives 132 while 1000
    // gives 264. Extreme scales are held too: 0.1 acts as 0.5 (200 becomes 100) and 20 acts as 8
    // (132 becomes 1056).
    double scale, height;
    std::uint32_t target;
  } cases[] = {
      {1.0, 100, 132}, {1.0, 200, 200}, {1.0, 1000, 264}, {1.0, std::nan(""), 132},
      {1.0, INFINITY, 132}, {1.5, 200, 300}, {0.1, 200, 100}, {20, 132, 1056},
  };
  for (const auto& c : cases)
    EXPECT_EQ(fit_toast_target(c.scale, c.height), c.target) << c.scale << " " << c.height;
}

struct Fixture : test::StateFixture {
  Fixture() : StateFixture(register_delivery_commands) {}
  // Looks the window up by label on each call, so it answers null after a close and the new window
  // after a rebuild.
  test::FakeWindow* toast() { return app.test_window("toast"); }
};

TEST(ShowToast, BuildsTheWindowAtOnceWhenThereIsNone) {
  Fixture f;
  show_toast(f.app, "toast.html", ToastArea{{0, 0, 2880, 1560}, 1.5});
  auto* toast = f.toast();
  ASSERT_NE(toast, nullptr);
  const auto& s = toast->settings();
  EXPECT_EQ(s.url, "toast.html");
  EXPECT_EQ(s.title, "Tessarune");
  EXPECT_FALSE(s.resizable);
  EXPECT_FALSE(s.decorations);
  EXPECT_TRUE(s.transparent);
  EXPECT_TRUE(s.always_on_top);
  EXPECT_FALSE(s.focus);
  EXPECT_TRUE(s.skip_taskbar);
  EXPECT_TRUE(s.all_workspaces);
  EXPECT_FALSE(s.shadow);
  // The toast appears without taking the keyboard focus from the program in use.
  EXPECT_TRUE(toast->shown_inactive());
  EXPECT_FALSE(toast->focused());
  ASSERT_EQ(toast->placements().size(), 1u);
  const auto& placed = toast->placements()[0];
  EXPECT_EQ(placed.display.bounds.x, 2241);
  EXPECT_EQ(placed.display.bounds.y, 1344);
  EXPECT_EQ(placed.rect.width, 621);  // 414 logical pixels at 1.5
  EXPECT_EQ(placed.rect.height, 198);
}

TEST(ShowToast, RebuildsAVisibleToastOneAtATime) {
  Fixture f;
  const ToastArea area{{0, 0, 1920, 1040}, 1.0};
  show_toast(f.app, "toast.html", area);
  // Two quick showings from other threads: each closes the window and waits for it to go
  // before building its own, so no build ever finds a toast still there (which would fail).
  std::thread([&] { show_toast(f.app, "toast.html?update=0.9.0", area); }).join();
  // Joining blocks the thread that later runs the posted work, so `show_toast` must return from
  // another thread without waiting for that work.
  std::thread([&] { show_toast(f.app, "toast.html", area); }).join();
  // Three builds are the first window plus one for each thread.
  ASSERT_TRUE(f.app.run_posted_until([&] { return f.app.built().size() == 3 && f.toast(); }));
  EXPECT_EQ(f.app.destroyed, (std::vector<std::string>{"toast", "toast"}));
  EXPECT_EQ(f.toast()->placements().back().display.bounds.x, 1494);
  EXPECT_EQ(f.state->toast_generation.load(), 0u) << "no build failed";
}

TEST(FitToast, GrowsTheWindowUpwardsAndNeverShrinksIt) {
  Fixture f;
  show_toast(f.app, "toast.html", ToastArea{{0, 0, 1920, 1040}, 1.0});
  auto* toast = f.toast();
  // 100 is raised to 132, the height the window already has, so no second placement is made.
  ASSERT_TRUE(f.app.call(f.table, "fit_toast", {{"height", 100}}, "toast"));
  EXPECT_EQ(toast->placements().size(), 1u);
  ASSERT_TRUE(f.app.call(f.table, "fit_toast", {{"height", 200}}, "toast"));
  ASSERT_EQ(toast->placements().size(), 2u);
  const auto& grown = toast->placements().back();
  // Growing from 132 to 200 moves the top up by 68 and leaves the bottom edge at 1028.
  EXPECT_EQ(grown.display.bounds.y, 896 - 68);
  EXPECT_EQ(grown.display.bounds.x, 1494);
  EXPECT_EQ(grown.rect.height, 200);
  EXPECT_EQ(grown.rect.width, 414);
  ASSERT_TRUE(f.app.call(f.table, "fit_toast", {{"height", 1000}}, "toast"));
  EXPECT_EQ(toast->placements().back().rect.height, 264);
  EXPECT_EQ(toast->placements().back().display.bounds.y, 896 - 132);
  // 150 is within the limits but below the present 264, so the window stays as it is.
  ASSERT_TRUE(f.app.call(f.table, "fit_toast", {{"height", 150}}, "toast"));
  EXPECT_EQ(toast->placements().size(), 3u);

  auto wrong = f.app.call(f.table, "fit_toast", {{"height", "tall"}}, "toast");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(),
            "invalid args `height` for command `fit_toast`: invalid type: string \"tall\", "
            "expected f64");
}

TEST(FitToast, LeavesTheWindowAloneWhenItsScaleIsUnknown) {
  Fixture f;
  show_toast(f.app, "toast.html", ToastArea{{0, 0, 1920, 1040}, 1.0});
  auto* toast = f.toast();
  ASSERT_NE(toast, nullptr);
  // This call is itself recorded as the second placement, which is why the count below is 2 and
  // not 1.
  capture::set_window_geometry(*toast, capture::WindowGeometry{{1494, 896, 414, 132}, std::nullopt});
  ASSERT_TRUE(f.app.call(f.table, "fit_toast", {{"height", 200}}, "toast"));
  EXPECT_EQ(toast->placements().size(), 2u) << "only the placement made here";
  EXPECT_EQ(toast->placements().back().rect.height, 132);
}

TEST(FitToast, DoesNothingWithoutAToast) {
  Fixture f;
  // A missing window is a success, not an error, and none is built to fit.
  EXPECT_TRUE(f.app.call(f.table, "fit_toast", {{"height", 200}}, "toast"));
  EXPECT_TRUE(f.app.built().empty());
}

TEST(CloseToast, DestroysTheWindowAndResetsTheState) {
  Fixture f;
  show_toast(f.app, "toast.html", ToastArea{{0, 0, 1920, 1040}, 1.0});
  ASSERT_TRUE(f.app.call(f.table, "close_toast", Json::object(), "toast"));
  EXPECT_EQ(f.toast(), nullptr);
  // The reset raises the generation from 0 to 1 even though no capture was ever set.
  EXPECT_EQ(f.state->toast_generation.load(), 1u);
}

}  // namespace
}  // namespace tr::delivery
