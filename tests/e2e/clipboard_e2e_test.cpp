// The clipboard writers with the real shell under Xvfb, read back by another program (xclip) as
// any application would: the picture as PNG and as the derived image formats, and text; still
// served after the window that asked has closed, and whether written from a worker or the main
// thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "capture/clipboard.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/shell.h"
#include "support/child_process.h"
#include "support/main_thread_calls.h"
#include "support/png_decode.h"

namespace tr::capture {
namespace {

using namespace std::chrono_literals;

// What `xclip -selection clipboard -o` prints, asking for the target when one is given.
std::string read_clipboard(const std::string& target = "") {
  std::vector<std::string> argv = {"/usr/bin/xclip", "-selection", "clipboard", "-o"};
  if (!target.empty()) argv.insert(argv.end(), {"-t", target});
  test::ChildProcess xclip(argv, {}, "/tmp");
  if (!xclip.started() || xclip.wait(10s) != 0) return "<xclip failed: " + xclip.err() + ">";
  return xclip.out();
}

RgbaImage sample_picture() {
  RgbaImage image;
  image.width = 37;
  image.height = 21;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x)
      image.pixels.insert(image.pixels.end(), {static_cast<std::uint8_t>(x * 6), static_cast<std::uint8_t>(y * 12),
                                               static_cast<std::uint8_t>(200 - x), static_cast<std::uint8_t>(x < 5 ? 128 : 255)});
  return image;
}

// The main thread runs the shell's loop while a worker copies and reads back, as the program's
// commands do. The checks of one application live in one test: the toolkit is set up once per
// process.
using test::on_main;

void picture_is_served_after_its_window_has_gone(shell::App& app) {
  const bool made = on_main(app, [&app] {
    shell::WindowSettings asker;
    asker.label = "settings";
    asker.url = "bench.html?role=first";
    return app.create_window(asker).has_value();
  });
  ASSERT_TRUE(made);
  const auto picture = sample_picture();
  auto copied = copy_image_to_clipboard(app, picture);
  ASSERT_TRUE(copied) << copied.error();

  const std::string targets = read_clipboard("TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;

  auto png = test::decode_png(read_clipboard("image/png"));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, picture.width);
  EXPECT_EQ(png->height, picture.height);
  EXPECT_EQ(png->rgba, picture.pixels);  // straight alpha, as given
  EXPECT_EQ(read_clipboard("image/bmp").substr(0, 2), "BM");

  on_main(app, [&app] {
    app.window("settings")->destroy();
    return true;
  });
  std::this_thread::sleep_for(200ms);
  auto after = test::decode_png(read_clipboard("image/png"));
  ASSERT_TRUE(after);
  EXPECT_EQ(after->rgba, picture.pixels);
}

void a_large_picture_arrives_whole(shell::App& app) {
  // Several megabytes of PNG travel in increments between the programs.
  RgbaImage noisy;
  noisy.width = 1920;
  noisy.height = 1080;
  noisy.pixels.resize(1920u * 1080u * 4u);
  std::uint32_t state = 12345;
  for (auto& b : noisy.pixels) {
    state = state * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(state >> 16);
  }
  ASSERT_TRUE(copy_image_to_clipboard(app, noisy));
  const std::string bytes = read_clipboard("image/png");
  EXPECT_GT(bytes.size(), 4000000u);
  auto png = test::decode_png(bytes);
  ASSERT_TRUE(png);
  EXPECT_TRUE(png->rgba == noisy.pixels);
}

void text_replaces_what_was_there(shell::App& app) {
  const std::string text = "Grüße, 日本 ✓ — https://example.com/s/abc#key";
  auto copied = copy_text_to_clipboard(app, text);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(read_clipboard(), text);
  EXPECT_EQ(read_clipboard("UTF8_STRING"), text);
  EXPECT_EQ(read_clipboard("TARGETS").find("image/png"), std::string::npos);

  // Inline on the main thread: the write is done when the call returns.
  const bool inline_ok =
      on_main(app, [&app] { return copy_text_to_clipboard(app, "from the main thread").has_value(); });
  EXPECT_TRUE(inline_ok);
  EXPECT_EQ(read_clipboard(), "from the main thread");

  ASSERT_TRUE(copy_text_to_clipboard(app, ""));
  EXPECT_EQ(read_clipboard(), "");
}

void two_copies_at_once_both_succeed(shell::App& app) {
  auto text = std::async(std::launch::async, [&app] { return copy_text_to_clipboard(app, "one").has_value(); });
  auto image = std::async(std::launch::async, [&app] { return copy_image_to_clipboard(app, sample_picture()).has_value(); });
  EXPECT_TRUE(text.get());
  EXPECT_TRUE(image.get());
  // Whichever came last is there whole.
  if (read_clipboard("TARGETS").find("image/png") != std::string::npos)
    EXPECT_TRUE(test::decode_png(read_clipboard("image/png")));
  else
    EXPECT_EQ(read_clipboard(), "one");
}

TEST(ClipboardE2E, PicturesAndTextsAreServedToOtherPrograms) {
  shell::CommandTable table;
  table.freeze();
  auto made = shell::create_app(test::page_shell_config(table));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  test::keep_loop_without_windows(app);

  test::run_scenario(app, [&app] {
    picture_is_served_after_its_window_has_gone(app);
    a_large_picture_arrives_whole(app);
    text_replaces_what_was_there(app);
    two_copies_at_once_both_succeed(app);
  });
}

}  // namespace
}  // namespace tr::capture
