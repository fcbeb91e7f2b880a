// The clipboard writers' rules with a stand-in clipboard: retries while another program holds
// it, the detail of each failure, the handle slot, and writes from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "capture/clipboard_writer.h"
#include "support/png_decode.h"

namespace tr::capture {
namespace {

using platform::ClipboardFailure;
using platform::ClipboardStatus;

// Answers each call from a script (then success), and records what it was given.
class ScriptedClipboard : public ClipboardHandle {
 public:
  explicit ScriptedClipboard(std::deque<ClipboardStatus> script = {}) : m_script(std::move(script)) {}

  ClipboardStatus set_image(std::shared_ptr<const RgbaImage> image,
                            std::shared_ptr<const std::vector<std::uint8_t>> png) override {
    enter();
    std::lock_guard lock(m_mutex);
    ++calls;
    width = image->width;
    height = image->height;
    last_rgba = image->pixels;
    last_png = *png;
    return next();
  }
  ClipboardStatus set_text(const std::string& text) override {
    enter();
    std::lock_guard lock(m_mutex);
    ++calls;
    last_text = text;
    return next();
  }

  int calls = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> last_rgba, last_png;
  std::string last_text;
  std::atomic<bool> overlapped{false};

 private:
  // Notices two writers inside the clipboard at once.
  void enter() {
    if (m_inside.exchange(true)) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_inside = false;
  }
  ClipboardStatus next() {
    if (m_script.empty()) return {};
    auto out = m_script.front();
    m_script.pop_front();
    return out;
  }
  std::mutex m_mutex;
  std::deque<ClipboardStatus> m_script;
  std::atomic<bool> m_inside{false};
};

ClipboardStatus busy() { return tl::unexpected(ClipboardFailure{true, "held"}); }
ClipboardStatus broken(std::string detail) { return tl::unexpected(ClipboardFailure{false, std::move(detail)}); }

std::shared_ptr<const RgbaImage> picture(std::uint32_t w = 3, std::uint32_t h = 2) {
  auto image = std::make_shared<RgbaImage>();
  image->width = w;
  image->height = h;
  for (std::uint32_t i = 0; i < w * h; ++i)
    image->pixels.insert(image->pixels.end(), {static_cast<std::uint8_t>(i * 40), 20, 200, static_cast<std::uint8_t>(255 - i)});
  return image;
}

struct Fixture {
  Guarded<ClipboardSlot> lock;
  std::shared_ptr<ScriptedClipboard> clipboard;
  int opens = 0;
  ClipboardOpener open = [this] {
    ++opens;
    return clipboard;
  };
  explicit Fixture(std::deque<ClipboardStatus> script = {})
      : clipboard(std::make_shared<ScriptedClipboard>(std::move(script))) {}
};

TEST(ClipboardWriter, RetriesWhileHeldAndGivesUpAfterTheSixthTry) {
  struct Case {
    int held;
    bool ok;
    int calls;
  };
  for (const Case& c : {Case{0, true, 1}, Case{1, true, 2}, Case{5, true, 6}, Case{6, false, 6}, Case{9, false, 6}}) {
    std::deque<ClipboardStatus> script(static_cast<std::size_t>(c.held), busy());
    Fixture image_write(script), text_write(script);
    auto image = write_image(image_write.lock, nullptr, image_write.open, picture());
    auto text = write_text(text_write.lock, nullptr, text_write.open, "hello");
    EXPECT_EQ(image.has_value(), c.ok) << c.held;
    EXPECT_EQ(text.has_value(), c.ok) << c.held;
    EXPECT_EQ(image_write.clipboard->calls, c.calls) << c.held;
    EXPECT_EQ(text_write.clipboard->calls, c.calls) << c.held;
    if (!c.ok) {
      EXPECT_EQ(image.error(), "The native clipboard is not accessible due to being held by another party.");
      EXPECT_EQ(text.error(), "The native clipboard is not accessible due to being held by another party.");
    }
  }
}

TEST(ClipboardWriter, OtherFailuresAreNotRetriedAndNameTheFailedCall) {
  Fixture image_write({broken("the program is closing")});
  auto image = write_image(image_write.lock, nullptr, image_write.open, picture());
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error(),
            "Unknown error while interacting with the clipboard: SetClipboardData failed with error: the program is closing");
  EXPECT_EQ(image_write.clipboard->calls, 1);

  Fixture text_write({broken("the program is closing")});
  auto text = write_text(text_write.lock, nullptr, text_write.open, "hello");
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error(), "Unknown error while interacting with the clipboard: Could not place the specified text to the clipboard");
  EXPECT_EQ(text_write.clipboard->calls, 1);
}

TEST(ClipboardWriter, APictureThatCannotBeEncodedLeavesTheClipboardAlone) {
  Fixture f;
  auto bad = std::make_shared<RgbaImage>();
  bad->width = 4;
  bad->height = 4;
  bad->pixels.assign(10, 0);
  auto written = write_image(f.lock, nullptr, f.open, bad);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(),
            "The image or the text that was about the be transferred to/from the clipboard could not be converted to the appropriate format.");
  EXPECT_EQ(f.clipboard->calls, 0);
}

TEST(ClipboardWriter, OffersThePictureAsPngAndAsItsPixels) {
  Fixture f;
  const auto image = picture(3, 2);
  ASSERT_TRUE(write_image(f.lock, nullptr, f.open, image));
  EXPECT_EQ(f.clipboard->width, 3u);
  EXPECT_EQ(f.clipboard->height, 2u);
  EXPECT_EQ(f.clipboard->last_rgba, image->pixels);
  auto decoded = test::decode_png(f.clipboard->last_png.data(), f.clipboard->last_png.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->rgba, image->pixels);  // alpha kept, not premultiplied
}

TEST(ClipboardWriter, AnEmptyTextIsWrittenAsAnEmptyString) {
  Fixture f;
  f.clipboard->last_text = "old";
  ASSERT_TRUE(write_text(f.lock, nullptr, f.open, ""));
  EXPECT_EQ(f.clipboard->last_text, "");
  EXPECT_EQ(f.clipboard->calls, 1);
}

TEST(ClipboardWriter, TheHandleIsKeptUntilAWriteFailsOrTheOwnerChanges) {
  Fixture f({broken("gone")});
  int owner_a = 0, owner_b = 0;
  EXPECT_FALSE(write_text(f.lock, &owner_a, f.open, "one"));  // opens, fails, empties the slot
  EXPECT_EQ(f.opens, 1);
  EXPECT_TRUE(write_text(f.lock, &owner_a, f.open, "two"));  // opens afresh
  EXPECT_TRUE(write_image(f.lock, &owner_a, f.open, picture()));
  EXPECT_EQ(f.opens, 2);
  EXPECT_TRUE(write_text(f.lock, &owner_b, f.open, "three"));  // another application
  EXPECT_EQ(f.opens, 3);
  auto held = f.lock.lock();
  ASSERT_TRUE(held);
  EXPECT_EQ((**held).owner, &owner_b);
}

TEST(ClipboardWriter, ABrokenLockFailsAloneAndTouchesNothing) {
  Fixture f;
  try {
    auto held = f.lock.lock();
    throw std::runtime_error("failed inside");
  } catch (const std::runtime_error&) {
  }
  auto image = write_image(f.lock, nullptr, f.open, picture());
  auto text = write_text(f.lock, nullptr, f.open, "x");
  ASSERT_FALSE(image);
  ASSERT_FALSE(text);
  EXPECT_EQ(image.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(text.error(), "poisoned lock: another task failed inside");
  EXPECT_EQ(f.opens, 0);
  EXPECT_EQ(f.clipboard->calls, 0);
}

TEST(ClipboardWriter, WritesFromSeveralThreadsRunOneAfterAnother) {
  Fixture f;
  std::vector<std::thread> writers;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i)
    writers.emplace_back([&, i] {
      const bool done = i % 2 ? write_text(f.lock, nullptr, f.open, "t").has_value()
                              : write_image(f.lock, nullptr, f.open, picture()).has_value();
      if (done) ++ok;
    });
  for (auto& t : writers) t.join();
  EXPECT_EQ(ok, 8);
  EXPECT_EQ(f.clipboard->calls, 8);
  EXPECT_FALSE(f.clipboard->overlapped);
}

}  // namespace
}  // namespace tr::capture
