// Displays and grabs against a real X server with two outputs side by side (Xorg with the dummy
// driver: scripts/with-xorg-dummy, DUMMY0 1920x1080 primary, DUMMY1 1280x1024 to its right).
// Each display is covered by a window with a known picture, and grabs must equal it exactly.
#include <gtest/gtest.h>

// Our headers first: Xlib's Status macro must not rename tr::Status.
#include "capture/display_grab.h"
#include "platform/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <array>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace tr::capture {
namespace {

using namespace std::chrono_literals;

// One filled rectangle in display-local pixels. A list of them is painted in order, so a later one
// covers an earlier one wherever they overlap.
struct Rect {
  int x, y, w, h;
  std::uint32_t colour;  // 0xRRGGBB
};

// The picture shown on one display: a background and a few rectangles, one of them a single
// pixel in the middle and one in the bottom-right corner.
std::vector<Rect> picture_for(int w, int h, std::uint32_t seed) {
  // The background comes first and fills the whole area, so every pixel has a defined colour. The
  // seed shifts each colour so that pictures differ: seed 1 gives the background 0x203041, seed 2
  // gives 0x203042. It is subtracted from white, because adding it would carry past 24 bits, and
  // in the last entry it lands in the green byte.
  return {{0, 0, w, h, 0x203040 + seed},
          {10, 10, 100, 50, 0xE01020 + seed},
          {w - 40, h - 30, 40, 30, 0x10E020 + seed},
          {w / 2, h / 2, 1, 1, 0xFFFFFF - seed},
          {0, h - 1, 3, 1, 0x0000FF + (seed << 8)}};
}

// Draws the same list as cover() does, in the same order, but in plain memory, so that a grab can
// be compared byte for byte without asking the server. Rows are tightly packed, four bytes a
// pixel.
std::vector<std::uint8_t> expected_rgba(int w, int h, const std::vector<Rect>& rects) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4u);
  for (const auto& r : rects)
    for (int y = r.y; y < r.y + r.h; ++y)
      for (int x = r.x; x < r.x + r.w; ++x) {
        // For example, in a picture 1920 wide the pixel (10, 10) starts at byte (10 * 1920 + 10) *
        // 4 = 76840.
        auto* p = out.data() + (static_cast<std::size_t>(y) * w + x) * 4u;
        p[0] = static_cast<std::uint8_t>(r.colour >> 16);
        p[1] = static_cast<std::uint8_t>(r.colour >> 8);
        p[2] = static_cast<std::uint8_t>(r.colour);
        p[3] = 255;
      }
  return out;
}

// All tests share one connection and the two windows it put up: seed 1 on the left display, seed 2
// on the right. A test that changes a picture or a root property has to put it back before it can
// return early.
class TwoDisplays : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dpy = XOpenDisplay(nullptr);
    ASSERT_NE(s_dpy, nullptr) << "no X server (run under scripts/with-xorg-dummy)";
    cover(0, 0, 1920, 1080, 1);
    cover(1920, 0, 1280, 1024, 2);
  }
  // The windows belong to this connection, so closing it makes the server destroy them; that is
  // why cover() keeps no handles.
  static void TearDownTestSuite() {
    if (s_dpy) XCloseDisplay(s_dpy);
    s_dpy = nullptr;
  }

  // An unmanaged window over the display whose background pixmap holds the picture, so that the
  // server itself paints it.
  static void cover(int x, int y, int w, int h, std::uint32_t seed) {
    const int screen = DefaultScreen(s_dpy);
    const Window root = RootWindow(s_dpy, screen);
    // The pixmap has the root's depth because the window below copies its depth from the root, and
    // a background pixmap of another depth would be refused.
    const Pixmap pixmap = XCreatePixmap(s_dpy, root, static_cast<unsigned>(w), static_cast<unsigned>(h),
                                        static_cast<unsigned>(DefaultDepth(s_dpy, screen)));
    GC gc = XCreateGC(s_dpy, pixmap, 0, nullptr);
    for (const auto& r : picture_for(w, h, seed)) {
      // The colour is used directly as the pixel value, which holds only for a true-colour screen
      // with red, green and blue in 0xRRGGBB order.
      XSetForeground(s_dpy, gc, r.colour);
      XFillRectangle(s_dpy, pixmap, gc, r.x, r.y, static_cast<unsigned>(r.w), static_cast<unsigned>(r.h));
    }
    XFreeGC(s_dpy, gc);
    XSetWindowAttributes attrs{};
    // Keeps a window manager from moving, resizing or decorating the window, so it covers exactly
    // the given area.
    attrs.override_redirect = True;
    attrs.background_pixmap = pixmap;
    const Window window = XCreateWindow(s_dpy, root, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h), 0,
                                        CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect | CWBackPixmap, &attrs);
    // Raising puts the new window above any earlier one at the same place, so calling cover()
    // again replaces the visible picture; the older window stays underneath.
    XMapRaised(s_dpy, window);
    XSync(s_dpy, False);
    // Only the id is given up here: the server keeps the contents for as long as the window uses
    // them as its background.
    XFreePixmap(s_dpy, pixmap);
    XSync(s_dpy, False);
  }

  // With format 32, Xlib reads the data as an array of long, even where long has 64 bits, and
  // count is in items, not bytes. The sync makes sure the server has the property before another
  // connection asks for it.
  static void set_root_property(const char* name, Atom type, int format, const void* data, int count) {
    const Atom atom = XInternAtom(s_dpy, name, False);
    XChangeProperty(s_dpy, DefaultRootWindow(s_dpy), atom, type, format, PropModeReplace,
                    static_cast<const unsigned char*>(data), count);
    XSync(s_dpy, False);
  }
  static void delete_root_property(const char* name) {
    XDeleteProperty(s_dpy, DefaultRootWindow(s_dpy), XInternAtom(s_dpy, name, False));
    XSync(s_dpy, False);
  }

  static Display* s_dpy;
};
Display* TwoDisplays::s_dpy = nullptr;

TEST_F(TwoDisplays, BothOutputsAreListedWithTheirBounds) {
  auto displays = platform::list_displays();
  ASSERT_TRUE(displays) << displays.error();
  ASSERT_EQ(displays->size(), 2u);
  const auto& left = (*displays)[0];
  const auto& right = (*displays)[1];
  EXPECT_EQ(left.name, "DUMMY0");
  EXPECT_EQ(left.bounds, (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_TRUE(left.primary);
  EXPECT_EQ(right.name, "DUMMY1");
  EXPECT_EQ(right.bounds, (ScreenRect{1920, 0, 1280, 1024}));
  EXPECT_FALSE(right.primary);
  // No desktop work area and no Xft.dpi: the bounds and 1.0.
  EXPECT_EQ(left.work_area, left.bounds);
  EXPECT_EQ(right.scale, 1.0);
}

TEST_F(TwoDisplays, WorkAreaAndScaleFollowTheDesktopAndXftDpi) {
  // Four values a desktop: x, y, width, height. Desktops count from 0, so current desktop 1
  // selects the second group, which starts 40 pixels down.
  const long areas[] = {0, 0, 3200, 1080, 0, 40, 3200, 1000};
  const long current[] = {1};
  set_root_property("_NET_WORKAREA", XA_CARDINAL, 32, areas, 8);
  set_root_property("_NET_CURRENT_DESKTOP", XA_CARDINAL, 32, current, 1);
  const char resources[] = "Xft.antialias:\t1\nXft.dpi:\t144\n";
  set_root_property("RESOURCE_MANAGER", XA_STRING, 8, resources, static_cast<int>(std::strlen(resources)));

  auto displays = platform::list_displays();
  // Removed before the first assertion, since a failed one returns at once and would leave the
  // properties to the other tests.
  delete_root_property("_NET_WORKAREA");
  delete_root_property("_NET_CURRENT_DESKTOP");
  delete_root_property("RESOURCE_MANAGER");
  ASSERT_TRUE(displays) << displays.error();
  ASSERT_EQ(displays->size(), 2u);
  EXPECT_EQ((*displays)[0].work_area, (ScreenRect{0, 40, 1920, 1000}));
  // The work area spans both displays and is cut to each one: rows 40 to 1040 end at 1024 on the
  // right display, leaving 984.
  EXPECT_EQ((*displays)[1].work_area, (ScreenRect{1920, 40, 1280, 984}));
  // 144 dpi over the usual 96 gives 1.5, the same for both displays because the resource is
  // global.
  EXPECT_EQ((*displays)[0].scale, 1.5);
  EXPECT_EQ((*displays)[1].scale, 1.5);
}

TEST_F(TwoDisplays, EachGrabEqualsWhatIsOnThatDisplay) {
  const auto left = expected_rgba(1920, 1080, picture_for(1920, 1080, 1));
  const auto right = expected_rgba(1280, 1024, picture_for(1280, 1024, 2));

  auto first = monitor_at_origin(0, 0);
  ASSERT_TRUE(first) << capture_error_message(first.error());
  EXPECT_EQ(first->bounds, (ScreenRect{0, 0, 1920, 1080}));
  EXPECT_EQ(first->image.width(), 1920u);
  EXPECT_TRUE(frame_to_rgba(first->image).pixels == left);
  EXPECT_EQ(first->scale, 1.0f);

  auto second = monitor_at_origin(1920, 0);
  ASSERT_TRUE(second) << capture_error_message(second.error());
  EXPECT_EQ(second->bounds, (ScreenRect{1920, 0, 1280, 1024}));
  EXPECT_EQ(second->image.height(), 1024u);
  EXPECT_TRUE(frame_to_rgba(second->image).pixels == right);

  // The point lies inside the left display but is not its top-left corner, so an exact origin is
  // needed for a match.
  auto none = monitor_at_origin(5, 5);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, CaptureError::Kind::NoDisplay);
}

TEST_F(TwoDisplays, AGrabAfterTheScreenChangedShowsTheNewPicture) {
  // The buffers the server writes into are kept between grabs; none may show an older picture.
  auto prepared = platform::prepare_screen_grabs();
  ASSERT_TRUE(prepared) << prepared.error();
  auto before = monitor_at_origin(0, 0);
  ASSERT_TRUE(before);
  EXPECT_TRUE(frame_to_rgba(before->image).pixels == expected_rgba(1920, 1080, picture_for(1920, 1080, 1)));
  cover(0, 0, 1920, 1080, 7);
  auto after = monitor_at_origin(0, 0);
  // The seed 1 picture goes back on top before the result is checked, so a failure here cannot
  // spoil later tests.
  cover(0, 0, 1920, 1080, 1);
  ASSERT_TRUE(after);
  EXPECT_TRUE(frame_to_rgba(after->image).pixels == expected_rgba(1920, 1080, picture_for(1920, 1080, 7)));
}

TEST_F(TwoDisplays, GrabsOnSeveralThreadsAtOnceAreEachRight) {
  const auto left = expected_rgba(1920, 1080, picture_for(1920, 1080, 1));
  const auto right = expected_rgba(1280, 1024, picture_for(1280, 1024, 2));
  // Each thread writes only its own element, and bools in an array are separate objects; a vector
  // of bool would pack them into shared bytes and make these writes a data race.
  std::array<bool, 8> same{};
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < same.size(); ++i)
    threads.emplace_back([&, i] {
      const bool on_left = i % 2 == 0;
      auto grab = on_left ? monitor_at_origin(0, 0) : monitor_at_origin(1920, 0);
      // A failed grab counts as false without its image being touched; the checks wait until the
      // threads have joined.
      same[i] = grab && frame_to_rgba(grab->image).pixels == (on_left ? left : right);
    });
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < same.size(); ++i) EXPECT_TRUE(same[i]) << i;
}

// Right and bottom edges are exclusive: 1919 is the left display's last column and 3199 the right
// one's. A point on no display, or no point, falls back to the primary at x 0.
TEST_F(TwoDisplays, ThePointsDisplayIsGrabbedElseThePrimaryOne) {
  struct Case {
    std::optional<ScreenPoint> point;
    std::int32_t x;
  };
  for (const Case& c : {Case{ScreenPoint{100, 100}, 0}, Case{ScreenPoint{1919, 1079}, 0},
                       Case{ScreenPoint{1920, 0}, 1920},  // the border belongs to the right display
                       Case{ScreenPoint{3199, 1023}, 1920},
                       Case{ScreenPoint{2500, 1050}, 0},  // below the shorter display: nowhere
                       Case{ScreenPoint{-1, 0}, 0}, Case{std::nullopt, 0}}) {
    auto grab = monitor_under_pointer(c.point);
    ASSERT_TRUE(grab) << capture_error_message(grab.error());
    EXPECT_EQ(grab->bounds.x, c.x) << (c.point ? c.point->first : -99);
  }
}

TEST_F(TwoDisplays, AnAreaOutsideTheScreenIsAScreenCaptureError) {
  // The area runs from 3000 to 3400, past the 3200 pixels of the two displays together.
  auto grab = platform::grab_screen({3000, 0, 400, 100});
  ASSERT_FALSE(grab);
  EXPECT_NE(grab.error().find("X error"), std::string::npos) << grab.error();
  platform::DisplayInfo gone;
  gone.bounds = {4000, 0, 100, 100};
  auto failed = grab_display(gone);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, CaptureError::Kind::ScreenCapture);
  // Searching backwards from position 0 can match only at the start, so this checks the message's
  // beginning and leaves the server's details open.
  EXPECT_EQ(capture_error_message(failed.error()).rfind("The screen couldn't be captured (the X server refused", 0), 0u);
}

TEST_F(TwoDisplays, ThePointerPositionAndImageAreAvailable) {
  // With no source window the move is absolute in root coordinates. The point is on the right
  // display, so a position relative to that display would show up as 80 instead of 2000.
  XWarpPointer(s_dpy, None, DefaultRootWindow(s_dpy), 0, 0, 0, 0, 2000, 150);
  XSync(s_dpy, False);
  auto at = platform::pointer_position();
  ASSERT_TRUE(at) << at.error();
  EXPECT_EQ(*at, (std::pair<std::int32_t, std::int32_t>{2000, 150}));

  auto image = platform::pointer_image();
  ASSERT_TRUE(image) << image.error();
  ASSERT_GT(image->image.width, 0u);
  ASSERT_GT(image->image.height, 0u);
  EXPECT_EQ(image->image.pixels.size(), std::size_t{image->image.width} * image->image.height * 4u);
  EXPECT_LT(image->hot_x, image->image.width);
  EXPECT_LT(image->hot_y, image->image.height);
  bool opaque = false, clear = false;
  // Starts at the first alpha byte and steps a whole pixel. Both a fully opaque and a fully clear
  // pixel must turn up, so neither an empty image nor a solid block passes.
  for (std::size_t i = 3; i < image->image.pixels.size(); i += 4) {
    opaque = opaque || image->image.pixels[i] == 255;
    clear = clear || image->image.pixels[i] == 0;
  }
  EXPECT_TRUE(opaque);
  EXPECT_TRUE(clear);
}

}  // namespace
}  // namespace tr::capture
