// The burst review window in the real shell with the product's page, opened the way the capture
// thread opens it on a stored burst of three real frames: its size and smallest size as the X
// server sees them, and the window manager's close (WM_DELETE_WINDOW): with unsaved frames it asks
// "Delete this burst?" once however often it is asked, Cancel keeps the window and its frames,
// and Delete takes the window and the frames folder away.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app/commands.h"
#include "base/rgba_image.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "editor/burst/burst_controls.h"
#include "editor/burst/frame_writer.h"
#include "editor/burst/review_window.h"
#include "editor/bursting.h"
#include "settings/prefs.h"
#include "settings/settings.h"
#include "shell/shell.h"
#include "support/eventually.h"
#include "support/test_support.h"
#include "support/x11_windows.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

namespace tr::editor::burst {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kQuestion = "Delete this burst?";

// Runs `step` on the main thread and waits for its answer; false when the loop has gone.
bool on_main(shell::App& app, std::function<bool()> step) {
  auto done = std::make_shared<std::promise<bool>>();
  auto answer = done->get_future();
  if (!app.post_main([done, step] { done->set_value(step()); })) return false;
  if (answer.wait_for(10s) != std::future_status::ready) return false;
  return answer.get();
}

// Lets the main loop take in what the X server has sent it: two round trips through its queue.
void let_main_loop_run(shell::App& app) {
  for (int i = 0; i < 2; ++i) {
    std::this_thread::sleep_for(50ms);
    on_main(app, [] { return true; });
  }
}

// The window manager's close, as a WM_DELETE_WINDOW message of the WM_PROTOCOLS kind.
void ask_to_close(::Display* dpy, ::Window w) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = w;
  e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  e.xclient.data.l[1] = CurrentTime;
  XSendEvent(dpy, w, False, NoEventMask, &e);
  XSync(dpy, False);
}

// Keys typed into the window (xdotool), after giving it the focus.
bool type_keys(::Window w, const std::string& keys) {
  const std::string id = std::to_string(w);
  const std::string command = "xdotool windowfocus " + id + " && sleep 0.2 && xdotool key --delay 80 " + keys;
  return std::system(command.c_str()) == 0;
}

// A 64 × 40 frame of one colour.
RgbaImage frame(std::uint8_t shade) {
  RgbaImage image;
  image.width = 64;
  image.height = 40;
  image.pixels.assign(std::size_t{64} * 40 * 4, 255);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i] = shade;
  return image;
}

TEST(BurstReviewWindow, TheWindowManagersCloseAsksOnceThenCancelKeepsAndDeleteRemoves) {
  test::ScratchFolder scratch;
  const fs::path frames = scratch.path() / "burst" / "1-0";
  fs::create_directories(frames);

  static shell::CommandTable table;
  app::register_commands(table);
  table.freeze();
  shell::ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  config.commands = &table;
  auto made = shell::create_app(std::move(config));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  // The review is the only window here: its going must not end the loop.
  app.set_run_event_handler([](shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::ExitRequested && !event.code) event.refused = true;
  });
  auto s = settings::default_settings();
  s.save_dir = scratch.path() / "shots";
  app.manage(std::make_shared<settings::Prefs>(scratch.path() / "settings.json", s));
  auto bursting = std::make_shared<Bursting>();
  app.manage(bursting);
  {
    StoredBurst burst;
    burst.folder = std::make_shared<const FramesFolder>(frames);
    burst.width = 64;
    burst.height = 40;
    for (std::uint8_t i = 0; i < 3; ++i) {
      const fs::path path = frames / frame_file_name(i);
      ASSERT_FALSE(write_frame_file(frame(static_cast<std::uint8_t>(60 * i)), path));
      burst.frames.push_back({path, frame_thumbnail(frame(static_cast<std::uint8_t>(60 * i))), 500u * i});
    }
    **bursting->stored.lock() = std::move(burst);
  }

  std::optional<test::XWindowFacts> review;
  XSizeHints hints{};
  long supplied = 0;
  std::size_t questions_after_two_closes = 0, questions_after_cancel = 9;
  ::Window question_owner = 0;
  bool kept_after_cancel = false, stored_after_cancel = false, frames_after_cancel = false;
  bool asked_again = false, review_gone = false, stored_gone = false, frames_gone = false;
  bool typed = true;

  std::thread steps([&] {
    test::X11Windows x;
    if (!x.ok()) {
      app.exit(3);
      return;
    }
    open_burst_review(app, *bursting);
    test::eventually([&] { return x.look("Burst") && x.look("Burst")->viewable; });
    review = x.look("Burst");
    if (!review) {
      app.exit(4);
      return;
    }
    XGetWMNormalHints(x.display(), review->id, &hints, &supplied);

    // Two closes in a row: one question.
    ask_to_close(x.display(), review->id);
    ask_to_close(x.display(), review->id);
    test::eventually([&] { return !x.viewable(kQuestion).empty(); });
    let_main_loop_run(app);
    questions_after_two_closes = x.viewable(kQuestion).size();
    if (auto question = x.look(kQuestion)) {
      ::Window owner = 0;
      if (XGetTransientForHint(x.display(), question->id, &owner)) question_owner = owner;
    }

    // Cancel (the dialog's default button) keeps everything.
    if (auto question = x.look(kQuestion)) typed = type_keys(question->id, "Return") && typed;
    test::eventually([&] { return x.viewable(kQuestion).empty(); });
    let_main_loop_run(app);
    questions_after_cancel = x.viewable(kQuestion).size();
    kept_after_cancel = !x.viewable("Burst").empty();
    stored_after_cancel = on_main(app, [&] { return bursting->stored.lock().value()->has_value(); });
    frames_after_cancel = fs::exists(frames / "002.png");

    // Asked again; Delete this time (the button after Cancel).
    ask_to_close(x.display(), review->id);
    asked_again = test::eventually([&] { return !x.viewable(kQuestion).empty(); });
    if (auto question = x.look(kQuestion)) typed = type_keys(question->id, "Tab Return") && typed;
    review_gone = test::eventually([&] { return x.viewable("Burst").empty(); });
    stored_gone = on_main(app, [&] { return !bursting->stored.lock().value()->has_value(); });
    frames_gone = test::eventually([&] { return !fs::exists(frames); });
    app.exit(0);
  });
  const int code = app.run();
  steps.join();
  ASSERT_EQ(code, 0) << "no X server or no review window";

  EXPECT_EQ(review->rect().w, 920);
  EXPECT_EQ(review->rect().h, 640);
  ASSERT_TRUE(supplied & PMinSize);
  EXPECT_EQ(hints.min_width, 560);
  EXPECT_EQ(hints.min_height, 420);

  EXPECT_TRUE(typed) << "xdotool failed";
  EXPECT_EQ(questions_after_two_closes, 1u);
  EXPECT_EQ(question_owner, review->id) << "the question belongs to the review window";
  EXPECT_EQ(questions_after_cancel, 0u);
  EXPECT_TRUE(kept_after_cancel);
  EXPECT_TRUE(stored_after_cancel);
  EXPECT_TRUE(frames_after_cancel);
  EXPECT_TRUE(asked_again);
  EXPECT_TRUE(review_gone);
  EXPECT_TRUE(stored_gone);
  EXPECT_TRUE(frames_gone);
}

}  // namespace
}  // namespace tr::editor::burst
