// Grabs against X servers of our own: one without MIT-SHM (the picture comes in the reply of a
// plain GetImage), one with it, and one of 16-bit pixels (converted into the frame), switching
// between them through DISPLAY in one process.
#include <gtest/gtest.h>

// Our headers first: Xlib's Status macro must not rename tr::Status.
#include "platform/screen.h"
#include "support/child_process.h"

#include <X11/Xlib.h>

#include <cstdlib>
#include <string>
#include <thread>

namespace tr::platform {
namespace {

using namespace std::chrono_literals;

// A private Xvfb; its display number is read from what it prints with -displayfd 1.
class Server {
 public:
  explicit Server(bool shared_memory, int depth = 24) {
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0",
                                     "640x480x" + std::to_string(depth), "-nolisten", "tcp", "-noreset"};
    if (!shared_memory) argv.insert(argv.end(), {"-extension", "MIT-SHM"});
    m_process = std::make_unique<test::ChildProcess>(argv, std::map<std::string, std::string>{}, "/tmp");
    for (int i = 0; i < 250 && m_number.empty(); ++i) {
      std::this_thread::sleep_for(20ms);
      const auto out = m_process->out();
      if (out.find('\n') != std::string::npos) m_number = out.substr(0, out.find('\n'));
    }
  }
  ~Server() {
    m_process->terminate();
    m_process->wait(5s);
  }
  std::string name() const { return ":" + m_number; }

 private:
  std::unique_ptr<test::ChildProcess> m_process;
  std::string m_number;
};

// Paints the root window one colour, with a different pixel at (5, 7).
void paint(Display* dpy, unsigned long colour, unsigned long dot) {
  const Window root = DefaultRootWindow(dpy);
  GC gc = XCreateGC(dpy, root, 0, nullptr);
  XSetSubwindowMode(dpy, gc, IncludeInferiors);
  XSetForeground(dpy, gc, colour);
  XFillRectangle(dpy, root, gc, 0, 0, 640, 480);
  XSetForeground(dpy, gc, dot);
  XDrawPoint(dpy, root, gc, 5, 7);
  XFreeGC(dpy, gc);
  XSync(dpy, False);
}

// `colour` and `dot` as 0xRRGGBB.
void expect_grab(unsigned long colour, unsigned long dot) {
  auto grab = grab_screen({0, 0, 640, 480});
  ASSERT_TRUE(grab) << grab.error();
  const RgbaImage rgba = frame_to_rgba(grab->image);
  const auto& px = rgba.pixels;
  ASSERT_EQ(px.size(), 640u * 480u * 4u);
  const auto at = [&](std::size_t x, std::size_t y) { return px.data() + (y * 640 + x) * 4; };
  EXPECT_EQ(at(0, 0)[0], (colour >> 16) & 0xFF);
  EXPECT_EQ(at(0, 0)[1], (colour >> 8) & 0xFF);
  EXPECT_EQ(at(639, 479)[2], colour & 0xFF);
  EXPECT_EQ(at(5, 7)[0], (dot >> 16) & 0xFF);
  EXPECT_EQ(at(5, 7)[2], dot & 0xFF);
  EXPECT_EQ(at(5, 7)[3], 255);
}

TEST(GrabServers, WithAndWithoutSharedMemoryTheGrabIsTheScreen) {
  Server plain(false), shared(true);
  ASSERT_NE(plain.name(), ":");
  ASSERT_NE(shared.name(), ":");

  for (int round = 0; round < 2; ++round) {
    for (const auto* server : {&plain, &shared}) {
      ::setenv("DISPLAY", server->name().c_str(), 1);
      Display* dpy = XOpenDisplay(nullptr);
      ASSERT_NE(dpy, nullptr) << server->name();
      const unsigned long colour = server == &plain ? 0x2040A0 + round : 0xA04020 + round;
      paint(dpy, colour, 0xF0E0D0);
      expect_grab(colour, 0xF0E0D0);
      // A frame kept from the grab before stays as it was while the next grabs run.
      auto kept = grab_screen({0, 0, 640, 480});
      ASSERT_TRUE(kept) << kept.error();
      paint(dpy, 0x102030, 0x405060);
      expect_grab(0x102030, 0x405060);
      EXPECT_EQ(kept->image.rgb(0, 0), colour);
      EXPECT_EQ(kept->image.rgb(5, 7), 0xF0E0D0u);
      auto displays = list_displays();
      ASSERT_TRUE(displays) << displays.error();
      ASSERT_EQ(displays->size(), 1u);
      EXPECT_EQ(displays->front().bounds, (ScreenRect{0, 0, 640, 480}));
      EXPECT_TRUE(displays->front().primary);
      XCloseDisplay(dpy);
    }
  }

  // 5-6-5 pixels, widened to the full range.
  Server sixteen(true, 16);
  ASSERT_NE(sixteen.name(), ":");
  ::setenv("DISPLAY", sixteen.name().c_str(), 1);
  Display* dpy = XOpenDisplay(nullptr);
  ASSERT_NE(dpy, nullptr) << sixteen.name();
  ASSERT_EQ(DefaultDepth(dpy, DefaultScreen(dpy)), 16);
  paint(dpy, 0x8410, 0xF81F);  // (16, 32, 16) and (31, 0, 31)
  expect_grab(0x848284, 0xFF00FF);
  XCloseDisplay(dpy);

  ::setenv("DISPLAY", ":99999", 1);
  auto none = grab_screen({0, 0, 10, 10});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "the X display :99999 could not be opened");
}

}  // namespace
}  // namespace tr::platform
