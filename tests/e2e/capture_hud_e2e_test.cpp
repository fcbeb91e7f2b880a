// The heads-up windows of scrolling capture in the real shell: the outline is a ring 4 pixels
// wide around the area with nothing of the window inside it, so the screen beneath shows there;
// the outline and the strip let clicks and the wheel through to the window beneath, the panel
// does not; closing takes them all away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "editor/scroll/hud_windows.h"
#include "shell/shell.h"
#include "support/eventually.h"
#include "support/x11_windows.h"

#include <X11/extensions/shape.h>

namespace tr::editor::scroll {
namespace {

using namespace std::chrono_literals;

// The rectangles of one of the window's shapes, relative to the window; none when it has no
// shape of that kind set (the whole window).
struct Shape {
  std::vector<XRectangle> rects;
  long area() const {
    long sum = 0;  // the rectangles of a shape never overlap
    for (const XRectangle& r : rects) sum += long{r.width} * r.height;
    return sum;
  }
  bool covers(int x, int y) const {
    for (const XRectangle& r : rects)
      if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return true;
    return false;
  }
};

Shape shape_of(Display* dpy, ::Window w, int kind) {
  Shape shape;
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(dpy, w, kind, &count, &ordering);
  for (int i = 0; i < count; ++i) shape.rects.push_back(rects[i]);
  if (rects) XFree(rects);
  return shape;
}

// A plain window of the test's own beneath the outline, counting the buttons pressed on it.
class Target {
 public:
  Target(Display* dpy, const test::ScreenRect& r) : m_dpy(dpy) {
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = 0x204080;
    attrs.event_mask = ButtonPressMask;
    m_window = XCreateWindow(dpy, DefaultRootWindow(dpy), r.x, r.y, static_cast<unsigned>(r.w),
                             static_cast<unsigned>(r.h), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XMapRaised(dpy, m_window);
    XSync(dpy, False);
  }
  ~Target() {
    XDestroyWindow(m_dpy, m_window);
    XSync(m_dpy, False);
  }
  // The buttons pressed on the window so far.
  std::vector<unsigned> pressed() {
    XSync(m_dpy, False);
    XEvent e;
    while (XCheckWindowEvent(m_dpy, m_window, ButtonPressMask, &e)) m_pressed.push_back(e.xbutton.button);
    return m_pressed;
  }

 private:
  Display* m_dpy;
  ::Window m_window = 0;
  std::vector<unsigned> m_pressed;
};

// Runs `step` on the main thread and waits for its answer.
template <typename F>
auto on_main(shell::App& app, F step) -> decltype(step()) {
  auto done = std::make_shared<std::promise<decltype(step())>>();
  auto answer = done->get_future();
  app.post_main([done, step] { done->set_value(step()); });
  return answer.get();
}

bool pointer_clicks(int x, int y, int button) {
  const std::string command = "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) +
                              " click " + std::to_string(button);
  return std::system(command.c_str()) == 0;
}

TEST(CaptureHud, TheOutlineIsARingThatLetsTheScreenAndThePointerThrough) {
  shell::CommandTable table;
  table.freeze();
  shell::ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  config.commands = &table;
  auto made = shell::create_app(std::move(config));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;

  const DisplayArea area{0, 0, 1920, 1080, 100, 100, 800, 600};
  std::optional<test::XWindowFacts> outline, panel;
  std::vector<test::ScreenRect> hud;
  Shape bounding, input, panel_input;
  int inside_differing = -1, ring_differing = -1;
  DisplayArea grabbed;
  std::vector<unsigned> pressed_inside, pressed_panel;
  bool clicked = true, closed = false;

  std::thread steps([&] {
    test::X11Windows x;
    if (!x.ok()) {
      app.exit(3);
      return;
    }
    x.cover({0, 0, 1920, 1080}, test::screen_pattern);
    // Beneath the windows to come: one inside the area, one under the panel's left part.
    Target inside(x.display(), {300, 300, 200, 200});
    Target under_panel(x.display(), {300, 700, 300, 100});
    grabbed = open_capture_hud(app, area, scroll_hud_labels);
    test::eventually([&] { return x.viewable("Tessarune").size() == 3; });
    hud = x.viewable("Tessarune");
    for (::Window w : x.find("Tessarune")) {
      auto facts = x.facts(w);
      if (!facts || !facts->viewable) continue;
      if (facts->rect() == test::ScreenRect{96, 96, 808, 608}) outline = facts;
      if (facts->rect() == test::ScreenRect{290, 712, 420, 64}) panel = facts;
    }
    // The shapes come with the window's first configure, which may follow its mapping.
    if (outline)
      test::eventually([&] {
        bounding = shape_of(x.display(), outline->id, ShapeBounding);
        input = shape_of(x.display(), outline->id, ShapeInput);
        return bounding.area() == 808L * 608 - 800L * 600 && input.area() == 0;
      }, 10s);
    if (panel) panel_input = shape_of(x.display(), panel->id, ShapeInput);
    // Inside the outline the covering picture shows untouched; the ring is drawn over it.
    test::eventually([&] {
      ring_differing = x.count_differing({96, 96, 808, 2}, 1, 1, [](std::uint32_t rgb, int px, int py) {
        return rgb == test::screen_pattern(px, py);  // counted when it differs
      });
      return ring_differing >= 808 * 2 * 95 / 100;
    }, 10s);
    inside_differing = x.count_differing({100, 100, 800, 600}, 7, 5, [](std::uint32_t rgb, int px, int py) {
      const bool target = px >= 300 && py >= 300 && px < 500 && py < 500;
      return target ? rgb == 0x204080 : rgb == test::screen_pattern(px, py);
    });

    clicked = pointer_clicks(400, 400, 1) && pointer_clicks(400, 400, 5) &&
              pointer_clicks(400, 400, 4);
    test::eventually([&] { return inside.pressed().size() >= 3; }, 5s);
    pressed_inside = inside.pressed();
    // The panel takes its clicks: the window beneath it sees none (the pointer also passes over
    // the panel-free part of that window first, to show that it could get one there).
    clicked = clicked && pointer_clicks(350, 740, 1) && pointer_clicks(595, 795, 3);
    test::eventually([&] { return !under_panel.pressed().empty(); }, 5s);
    pressed_panel = under_panel.pressed();

    close_hud_windows(app, scroll_hud_labels);
    closed = test::eventually([&] {
      return on_main(app, [&app] {
               return !app.window("scroll-frame") && !app.window("scroll-panel") &&
                      !app.window("scroll-strip");
             }) && x.viewable("Tessarune").empty();
    });
    app.exit(0);
  });
  const int code = app.run();
  steps.join();
  ASSERT_EQ(code, 0) << "no X connection for the test";

  EXPECT_EQ(grabbed, area) << "room below: the area stays as it is";
  EXPECT_EQ(hud.size(), 3u);
  ASSERT_TRUE(outline) << "no outline at 96,96 808x608";
  ASSERT_TRUE(panel) << "no panel at 290,712 420x64";
  // The outline's shape is the ring: 808 × 608 less the 800 × 600 inside.
  EXPECT_EQ(bounding.area(), 808L * 608 - 800L * 600);
  EXPECT_TRUE(bounding.covers(0, 0) && bounding.covers(3, 300) && bounding.covers(807, 607));
  EXPECT_FALSE(bounding.covers(4, 4) || bounding.covers(400, 300) || bounding.covers(803, 603));
  EXPECT_EQ(input.area(), 0) << "the outline takes no pointer input";
  EXPECT_GT(panel_input.area(), 0) << "the panel takes clicks";
  EXPECT_GE(ring_differing, 808 * 2 * 95 / 100) << "the ring is drawn over what lies beneath";
  EXPECT_EQ(inside_differing, 0) << "points inside the outline that don't show the screen";
  EXPECT_TRUE(clicked) << "xdotool failed";
  EXPECT_EQ(pressed_inside, (std::vector<unsigned>{1, 5, 4})) << "a click and the wheel inside";
  EXPECT_EQ(pressed_panel, (std::vector<unsigned>{3})) << "only the click beside the panel";
  EXPECT_TRUE(closed);
}

}  // namespace
}  // namespace tr::editor::scroll
