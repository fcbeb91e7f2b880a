// Copies to the real clipboard of a private Xvfb, read back by another program (xclip) as any
// application would: the paste is the PNG file of the picture, 8-bit RGBA; a copy returns with
// its PNG still to be made, and a program asking before it is ready gets all of it; a later copy
// replaces the earlier one and lets it go.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/clipboard.h"
#include "capture/clipboard_writer.h"
#include "platform/clipboard.h"
#include "shell/shell.h"
#include "support/child_process.h"
#include "support/counting_png_maker.h"
#include "support/eventually.h"
#include "support/main_thread_calls.h"
#include "support/png_decode.h"
#include "support/private_xvfb.h"

namespace tr::capture {
namespace {

using namespace std::chrono_literals;

// What `xclip -selection clipboard -o -t <target>` prints, or a text naming its failure.
std::string paste(const std::string& target) { return test::ClipboardPaste(target).text(); }

// Every pixel different from its neighbours, alpha included, and some of it noise.
std::shared_ptr<const RgbaImage> picture(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
  auto image = std::make_shared<RgbaImage>();
  image->width = w;
  image->height = h;
  image->pixels.resize(std::size_t{w} * h * 4u);
  std::uint32_t state = seed;
  std::size_t i = 0;
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x, i += 4) {
      state = state * 1103515245u + 12345u;
      image->pixels[i] = static_cast<std::uint8_t>(x + seed);
      image->pixels[i + 1] = static_cast<std::uint8_t>(y * 3);
      image->pixels[i + 2] = x % 16 == 0 ? static_cast<std::uint8_t>(state >> 16) : static_cast<std::uint8_t>(x ^ y);
      image->pixels[i + 3] = static_cast<std::uint8_t>(x < 7 ? 40 * x : 255);
    }
  return image;
}

void expect_png_of(const std::string& bytes, const RgbaImage& image) {
  ASSERT_GT(bytes.size(), 26u) << bytes.substr(0, 200);
  EXPECT_EQ(bytes.substr(1, 3), "PNG");
  EXPECT_EQ(bytes[24], 8);  // bit depth
  EXPECT_EQ(bytes[25], 6);  // colour type: RGB with alpha
  auto decoded = test::decode_png(bytes);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, image.width);
  EXPECT_EQ(decoded->height, image.height);
  EXPECT_TRUE(decoded->rgba == image.pixels);  // straight alpha, as given
}

// The system clipboard as the program's own handle uses it, watched: each PNG request is counted
// before it is answered, and the background work goes to the blocking pool or, when held, waits
// until the test runs it.
class WatchedClipboard : public ClipboardHandle {
 public:
  struct Requests {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
  };

  WatchedClipboard(shell::App& app, bool hold_background) : m_app(app), m_hold(hold_background) {}

  platform::ClipboardStatus set_image(std::shared_ptr<const RgbaImage> image, platform::PngRequest png) override {
    auto watched = [requests = m_requests, png = std::move(png)] {
      {
        std::lock_guard lock(requests->mutex);
        ++requests->count;
      }
      requests->changed.notify_all();
      return png();
    };
    return platform::set_clipboard_image(m_app, std::move(image), std::move(watched));
  }
  platform::ClipboardStatus set_text(const std::string& text) override {
    return platform::set_clipboard_text(m_app, text);
  }
  bool in_background(std::function<void()> work) override {
    if (!m_hold) return m_app.blocking().submit(std::move(work));
    std::lock_guard lock(m_mutex);
    m_held.push_back(std::move(work));
    return true;
  }

  void run_held() {
    std::vector<std::function<void()>> work;
    {
      std::lock_guard lock(m_mutex);
      work.swap(m_held);
    }
    for (auto& w : work) w();
  }
  bool requested(int n) {
    std::unique_lock lock(m_requests->mutex);
    return m_requests->changed.wait_for(lock, 20s, [&] { return m_requests->count >= n; });
  }
  int requests() {
    std::lock_guard lock(m_requests->mutex);
    return m_requests->count;
  }

 private:
  shell::App& m_app;
  bool m_hold;
  std::shared_ptr<Requests> m_requests = std::make_shared<Requests>();
  std::mutex m_mutex;
  std::vector<std::function<void()>> m_held;
};

struct Writer {
  Guarded<ClipboardSlot> lock;
  std::shared_ptr<WatchedClipboard> clipboard;
  Writer(shell::App& app, bool hold_background)
      : clipboard(std::make_shared<WatchedClipboard>(app, hold_background)) {}
  Status copy(std::shared_ptr<const RgbaImage> image, test::CountingPngMaker& maker) {
    return write_image(lock, nullptr, [this] { return clipboard; }, std::move(image), maker.fn());
  }
};

void a_paste_is_the_png_of_the_picture_and_a_later_copy_replaces_it(shell::App& app) {
  const auto first = picture(37, 21, 1);
  ASSERT_TRUE(copy_image_to_clipboard(app, first));
  const std::string targets = paste("TARGETS");
  EXPECT_NE(targets.find("image/png"), std::string::npos) << targets;
  EXPECT_NE(targets.find("image/bmp"), std::string::npos) << targets;
  expect_png_of(paste("image/png"), *first);
  EXPECT_EQ(paste("image/bmp").substr(0, 2), "BM");

  const auto second = picture(50, 9, 2);
  ASSERT_TRUE(copy_image_to_clipboard(app, second));
  expect_png_of(paste("image/png"), *second);
}

void a_large_copy_returns_before_its_png_and_an_early_paste_waits_for_all_of_it(shell::App& app) {
  Writer writer(app, false);
  test::CountingPngMaker maker(true);
  const auto image = picture(3840, 2160, 3);
  // The maker cannot finish until the gate opens: a copy that waited for it would not return.
  auto copied = std::async(std::launch::async, [&] { return writer.copy(image, maker); });
  if (copied.wait_for(20s) != std::future_status::ready) {
    maker.open();
    FAIL() << "the copy waited for its PNG";
  }
  ASSERT_TRUE(copied.get());
  ASSERT_TRUE(maker.begun(1));  // the blocking pool is making it now

  test::ClipboardPaste early("image/png");
  ASSERT_TRUE(writer.clipboard->requested(1));  // the program is asking, the PNG not yet made
  maker.open();
  expect_png_of(early.text(), *image);
  EXPECT_EQ(maker.runs(), 1);
  expect_png_of(paste("image/png"), *image);
  EXPECT_EQ(maker.runs(), 1);
}

void a_paste_before_the_background_begins_makes_the_png_there(shell::App& app) {
  Writer writer(app, true);
  test::CountingPngMaker maker(false);
  const auto image = picture(640, 480, 4);
  ASSERT_TRUE(writer.copy(image, maker));
  EXPECT_EQ(maker.runs(), 0);
  expect_png_of(paste("image/png"), *image);
  EXPECT_EQ(maker.runs(), 1);
  writer.clipboard->run_held();
  EXPECT_EQ(maker.runs(), 1);
}

void a_later_copy_lets_the_earlier_picture_go_and_so_does_another_owner(shell::App& app) {
  Writer writer(app, true);
  test::CountingPngMaker maker(false);
  auto earlier = picture(300, 200, 5);
  const std::weak_ptr<const RgbaImage> earlier_kept = earlier;
  ASSERT_TRUE(writer.copy(std::move(earlier), maker));
  auto later = picture(120, 80, 6);
  const std::weak_ptr<const RgbaImage> later_kept = later;
  ASSERT_TRUE(writer.copy(later, maker));
  EXPECT_TRUE(earlier_kept.expired());
  writer.clipboard->run_held();
  EXPECT_EQ(maker.widths(), std::vector<std::uint32_t>{120});  // the earlier PNG was never made
  expect_png_of(paste("image/png"), *later);

  // Another program takes the clipboard: the picture and its PNG are let go.
  later.reset();
  EXPECT_FALSE(later_kept.expired());
  test::ChildProcess other({"/usr/bin/xclip", "-quiet", "-selection", "clipboard", "-i"}, {}, "/tmp", "theirs");
  EXPECT_TRUE(test::eventually([&] { return later_kept.expired(); })) << other.err();
  EXPECT_EQ(paste("UTF8_STRING"), "theirs");
}

TEST(SystemClipboard, CopiesAreClaimedAtOnceAndPastedWhole) {
  test::BareShellOnXvfb bare;
  ASSERT_TRUE(bare.failure().empty()) << bare.failure();
  shell::App& app = bare.app();

  test::run_scenario(app, [&app] {
    a_paste_is_the_png_of_the_picture_and_a_later_copy_replaces_it(app);
    a_large_copy_returns_before_its_png_and_an_early_paste_waits_for_all_of_it(app);
    a_paste_before_the_background_begins_makes_the_png_there(app);
    a_later_copy_lets_the_earlier_picture_go_and_so_does_another_owner(app);
  });
}

}  // namespace
}  // namespace tr::capture
