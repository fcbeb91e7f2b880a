// Showing windows. A hidden window warmed up ahead of its first showing: it is mapped unseen,
// off every display and fully transparent, counts as hidden meanwhile, and unmaps by itself; a
// window shown while it warms up is simply shown, where it was placed, and stays. A window meant
// for every virtual desktop asks to be on all of them.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <optional>
#include <thread>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/shell.h"
#include "support/x11_windows.h"

#include <X11/Xatom.h>

namespace tr::shell {
namespace {

using namespace std::chrono_literals;

// Runs the app's main loop on the test's own thread while a second thread drives two windows and
// watches them over its own X connection. Each sample pairs what the X server reports about a
// window with what the program answers on its main thread. One pair of samples is taken during the
// warm-up and another after it. The checks start only once the loop has returned and the thread is
// joined, so the samples need no lock.
WindowSettings hidden_window(const std::string& label) {
  WindowSettings s;
  s.label = label;
  s.url = "bridge.html?role=second";
  s.title = label;
  s.width = 400;
  s.height = 300;
  s.visible = false;
  s.transparent = true;
  s.decorations = false;
  return s;
}

// The window's _NET_WM_WINDOW_OPACITY, when it sets one.
std::optional<unsigned long> opacity_of(test::X11Windows& x, ::Window w) {
  Atom atom = XInternAtom(x.display(), "_NET_WM_WINDOW_OPACITY", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Stays empty when the property is absent, which differs from a stored 0. So EXPECT_EQ with 0
  // demands the property, while EXPECT_NE with 0 also passes on a window that sets none.
  std::optional<unsigned long> out;
  if (XGetWindowProperty(x.display(), w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1 && format == 32)
    out = *reinterpret_cast<unsigned long*>(data);
  // Freed outside the check above, because Xlib can hand back a buffer even when the type, format
  // or count is not the one wanted.
  if (data) XFree(data);
  return out;
}

// The window's _NET_WM_DESKTOP, when it sets one (0xFFFFFFFF: every desktop).
std::optional<std::uint32_t> desktop_of(test::X11Windows& x, ::Window w) {
  Atom atom = XInternAtom(x.display(), "_NET_WM_DESKTOP", False);
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // The cast below keeps the low 32 bits, so a long of -1 and one of 0xFFFFFFFF both come out as
  // 0xFFFFFFFF.
  std::optional<std::uint32_t> out;
  if (XGetWindowProperty(x.display(), w, atom, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                         &after, &data) == Success &&
      data && count == 1 && format == 32)
    out = static_cast<std::uint32_t>(*reinterpret_cast<long*>(data));  // Xlib hands out longs
  if (data) XFree(data);
  return out;
}

// Runs `step` on the main thread and waits for its answer.
template <typename F>
auto on_main(App& app, F step) -> decltype(step()) {
  // A promise can only be moved; behind a shared_ptr the posted lambda stays copyable. The step
  // must return a value, since set_value is given its result.
  auto done = std::make_shared<std::promise<decltype(step())>>();
  auto answer = done->get_future();
  app.post_main([done, step] { done->set_value(step()); });
  // Blocks the calling thread, so this belongs on a thread other than the one running the app.
  return answer.get();
}

struct Seen {
  std::optional<test::XWindowFacts> facts;
  std::optional<unsigned long> opacity;
  bool visible_to_the_program = false;
  std::optional<std::uint32_t> desktop;
};

// When the window isn't found, opacity and desktop stay empty too. The parts are read one after
// another, not at one instant.
Seen look(App& app, test::X11Windows& x, const std::string& label) {
  Seen seen;
  seen.facts = x.look(label);
  if (seen.facts) seen.opacity = opacity_of(x, seen.facts->id);
  if (seen.facts) seen.desktop = desktop_of(x, seen.facts->id);
  seen.visible_to_the_program = on_main(app, [&app, label] {
    Window* w = app.window(label);
    return w && w->is_visible();
  });
  return seen;
}

TEST(WindowShowing, WarmUpMapsUnseenThenHidesAndAShowEndsIt) {
  CommandTable table;
  table.freeze();
  ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  WindowSettings everywhere = hidden_window("shown");
  everywhere.all_workspaces = true;
  // Only the second window asks for every desktop; the first is the counterexample checked at the
  // end.
  config.start_windows = {hidden_window("warming"), everywhere};
  config.commands = &table;
  auto made = create_app(std::move(config));
  ASSERT_TRUE(made) << made.error();
  App& app = **made;

  Seen warming, warmed, shown_now, shown_later;
  std::thread steps([&] {
    test::X11Windows x;
    if (!x.ok()) {
      app.exit(3);
      return;
    }
    // One step holds all these calls, so the second window is placed and shown while its warm-up
    // has only just been asked for.
    on_main(app, [&app] {
      app.window("warming")->warm_up(640, 480);
      Window* shown = app.window("shown");
      shown->warm_up(640, 480);
      shown->set_bounds(LogicalRect{10, 20, 300, 200});
      shown->show_inactive();
      return true;
    });
    std::this_thread::sleep_for(300ms);
    warming = look(app, x, "warming");
    shown_now = look(app, x, "shown");
    std::this_thread::sleep_for(2500ms);
    warmed = look(app, x, "warming");
    shown_later = look(app, x, "shown");
    app.exit(0);
  });
  const int code = app.run();
  steps.join();
  ASSERT_EQ(code, 0) << "no X connection for the test";

  ASSERT_TRUE(warming.facts);
  EXPECT_TRUE(warming.facts->viewable);
  // The right or the bottom edge must not pass 0: 640 wide at x = -640 gives 0 and passes, at x =
  // -639 it gives 1.
  EXPECT_TRUE(warming.facts->x + warming.facts->width <= 0 ||
              warming.facts->y + warming.facts->height <= 0)
      << "on screen at " << warming.facts->x << "," << warming.facts->y;
  EXPECT_EQ(warming.facts->width, 640);
  EXPECT_EQ(warming.facts->height, 480);
  EXPECT_EQ(warming.opacity, 0u);
  EXPECT_FALSE(warming.visible_to_the_program);

  ASSERT_TRUE(warmed.facts);
  EXPECT_FALSE(warmed.facts->mapped);
  EXPECT_NE(warmed.opacity, 0u);
  EXPECT_FALSE(warmed.visible_to_the_program);

  // The later sample proves that the end of the warm-up doesn't hide a window shown meanwhile, nor
  // bring back the 640 × 480 size.
  for (const Seen* s : {&shown_now, &shown_later}) {
    ASSERT_TRUE(s->facts);
    EXPECT_TRUE(s->facts->viewable);
    EXPECT_EQ(s->facts->rect(), (test::ScreenRect{10, 20, 300, 200}));
    EXPECT_NE(s->opacity, 0u);
    EXPECT_TRUE(s->visible_to_the_program);
    EXPECT_EQ(s->desktop, 0xFFFFFFFFu) << "not on every desktop";
  }
  EXPECT_NE(warming.desktop, 0xFFFFFFFFu);
}

}  // namespace
}  // namespace tr::shell
