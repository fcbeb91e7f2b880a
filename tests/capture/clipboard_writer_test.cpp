// The clipboard writers' rules with a stand-in clipboard: retries while another program holds
// it, the detail of each failure, the handle slot, writes from several threads, and the PNG of a
// copied picture made after the claim, once, whoever asks first.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "capture/clipboard_writer.h"
#include "support/counting_png_maker.h"
#include "support/png_decode.h"

namespace tr::capture {
namespace {

using platform::ClipboardFailure;
using platform::ClipboardStatus;

using Bytes = std::shared_ptr<const std::vector<std::uint8_t>>;

// Answers each call from a script (then success), and records what it was given. Like the
// system's, it keeps what a successful call offered until the next one replaces it; the work
// given to the background waits until the test runs it.
class ScriptedClipboard : public ClipboardHandle {
 public:
  // Each entry answers one call, whether image or text; with no script, every call succeeds.
  explicit ScriptedClipboard(std::deque<ClipboardStatus> script = {}) : m_script(std::move(script)) {}

  ClipboardStatus set_image(std::shared_ptr<const RgbaImage> image, platform::PngRequest png) override {
    // This runs before the mutex is taken. Under the mutex, callers would be queued here and an
    // overlap the writers allowed could never be noticed.
    enter();
    std::lock_guard lock(m_mutex);
    // Counted before the outcome is known, so tests can count failed tries as well.
    ++calls;
    width = image->width;
    height = image->height;
    last_rgba = image->pixels;
    auto out = next();
    // A failed call leaves the earlier offer in place. The picture is moved only here, after its
    // size and pixels were recorded above.
    if (out) {
      offered_image = std::move(image);
      offered_png = std::move(png);
    }
    return out;
  }
  ClipboardStatus set_text(const std::string& text) override {
    enter();
    std::lock_guard lock(m_mutex);
    ++calls;
    last_text = text;
    auto out = next();
    // Text replaces a picture as on a real clipboard, and letting go of both members releases what
    // they kept alive.
    if (out) {
      offered_image.reset();
      offered_png = nullptr;
    }
    return out;
  }
  // Answering true tells the writer that the work was accepted. It only waits in the queue, which
  // lets a test look at the state before any PNG is made.
  bool in_background(std::function<void()> work) override {
    std::lock_guard lock(m_mutex);
    background.push_back(std::move(work));
    return true;
  }

  // What a program asking for "image/png" now receives.
  Bytes paste() {
    // The request is copied under the mutex but called outside it, because making the PNG can
    // block while another thread needs the clipboard.
    platform::PngRequest png;
    {
      std::lock_guard lock(m_mutex);
      png = offered_png;
    }
    return png ? png() : nullptr;
  }
  // Runs the background work given so far, oldest first.
  void run_background() {
    // Swapping the queue out lets the work run without the mutex; work added meanwhile waits for
    // the next call. The finished jobs, and whatever they hold, are released when this returns.
    std::deque<std::function<void()>> work;
    {
      std::lock_guard lock(m_mutex);
      work.swap(background);
    }
    for (auto& w : work) w();
  }

  int calls = 0;
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> last_rgba;
  std::string last_text;
  std::shared_ptr<const RgbaImage> offered_image;
  platform::PngRequest offered_png;
  std::deque<std::function<void()>> background;
  // Atomic because enter() sets it without holding the mutex.
  std::atomic<bool> overlapped{false};

 private:
  // Notices two writers inside the clipboard at once.
  void enter() {
    // exchange returns the earlier value, so true means another caller is still inside. The short
    // sleep widens the window in which a second caller would be caught.
    if (m_inside.exchange(true)) overlapped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    m_inside = false;
  }
  // The caller must hold m_mutex, since this changes the script. A default ClipboardStatus means
  // success.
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

// The flag tells the writer whether to try again: true here is retried, false in broken() ends the
// write at once.
ClipboardStatus busy() { return tl::unexpected(ClipboardFailure{true, "held"}); }
ClipboardStatus broken(std::string detail) { return tl::unexpected(ClipboardFailure{false, std::move(detail)}); }

// Calls with the same size give equal pixels in separate objects. Red and alpha change from pixel
// to pixel (red wraps at 256, so pixel 7 has 280 - 256 = 24), and alpha falls below 255 from the
// second pixel on, so a premultiplied or reordered result wouldn't match.
std::shared_ptr<const RgbaImage> picture(std::uint32_t w = 3, std::uint32_t h = 2) {
  auto image = std::make_shared<RgbaImage>();
  image->width = w;
  image->height = h;
  for (std::uint32_t i = 0; i < w * h; ++i)
    image->pixels.insert(image->pixels.end(), {static_cast<std::uint8_t>(i * 40), 20, 200, static_cast<std::uint8_t>(255 - i)});
  return image;
}

// A failed ASSERT leaves only this helper, not the test that called it.
void expect_png_of(const Bytes& png, const RgbaImage& image) {
  ASSERT_TRUE(png);
  auto decoded = test::decode_png(png->data(), png->size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, image.width);
  EXPECT_EQ(decoded->height, image.height);
  EXPECT_TRUE(decoded->rgba == image.pixels);
}

struct Fixture {
  Guarded<ClipboardSlot> lock;
  std::shared_ptr<ScriptedClipboard> clipboard;
  int opens = 0;
  // The lambda captures this, so a Fixture must not be copied or moved. It returns the same
  // clipboard each time; only the count shows whether the writer opened a new handle.
  ClipboardOpener open = [this] {
    ++opens;
    return clipboard;
  };
  explicit Fixture(std::deque<ClipboardStatus> script = {})
      : clipboard(std::make_shared<ScriptedClipboard>(std::move(script))) {}
};

// A write makes at most six tries. Held five times, it succeeds on the sixth call; held six or
// nine times, it stops after six calls with the "held by another party" text.
TEST(ClipboardWriter, RetriesWhileHeldAndGivesUpAfterTheSixthTry) {
  struct Case {
    int held;
    bool ok;
    int calls;
  };
  for (const Case& c : {Case{0, true, 1}, Case{1, true, 2}, Case{5, true, 6}, Case{6, false, 6}, Case{9, false, 6}}) {
    std::deque<ClipboardStatus> script(static_cast<std::size_t>(c.held), busy());
    // Every call uses up a script entry, so the image and the text write each need their own
    // clipboard.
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

// The script holds one failure and would then succeed, so a wrong retry would show up both as a
// success and as a second call. The image error carries the clipboard's detail, while the text
// error leaves it out.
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
  // A 4×4 picture needs 64 bytes and this one has 10. As the PNG is made only after the claim, the
  // size has to be checked before it, or the clipboard would lose its old content for a picture
  // that can't be delivered.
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
  const Bytes png = f.clipboard->paste();
  ASSERT_TRUE(png);
  // A PNG starts with an 8-byte signature, then the header chunk's length, type, width and height
  // at 4 bytes each, which puts bit depth at byte 24 and colour type at byte 25.
  ASSERT_GT(png->size(), 26u);
  EXPECT_EQ((*png)[24], 8);  // bit depth
  EXPECT_EQ((*png)[25], 6);  // colour type: RGB with alpha
  auto decoded = test::decode_png(png->data(), png->size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->width, 3u);
  EXPECT_EQ(decoded->rgba, image->pixels);  // alpha kept, not premultiplied
}

TEST(ClipboardWriter, TheClaimMakesNoPngTheBackgroundMakesItOnceAfterwards) {
  Fixture f;
  test::CountingPngMaker maker;
  const auto image = picture(40, 30);
  ASSERT_TRUE(write_image(f.lock, nullptr, f.open, image, maker.fn()));
  EXPECT_EQ(maker.runs(), 0);  // the copy has returned with nothing encoded
  ASSERT_EQ(f.clipboard->background.size(), 1u);
  f.clipboard->run_background();
  EXPECT_EQ(maker.runs(), 1);
  const Bytes first = f.clipboard->paste();
  expect_png_of(first, *image);
  // This compares pointers, so the second paste must hand out the very same PNG, not an equal one.
  EXPECT_EQ(f.clipboard->paste(), first);
  EXPECT_EQ(maker.runs(), 1);
}

TEST(ClipboardWriter, ARequestBeforeTheBackgroundMakesThePngItselfAndTheBackgroundLeavesIt) {
  Fixture f;
  test::CountingPngMaker maker;
  const auto image = picture(40, 30);
  ASSERT_TRUE(write_image(f.lock, nullptr, f.open, image, maker.fn()));
  // The paste comes while the background job is still queued, so the request has to encode by
  // itself. The job that runs later finds the PNG made and adds no second run.
  expect_png_of(f.clipboard->paste(), *image);
  EXPECT_EQ(maker.runs(), 1);
  f.clipboard->run_background();
  EXPECT_EQ(maker.runs(), 1);
}

TEST(ClipboardWriter, ARequestWhileThePngIsBeingMadeWaitsForThatPng) {
  struct Case {
    const char* name;
    std::optional<std::string> failure;
    bool throws;
  };
  for (const Case& c : {Case{"made", std::nullopt, false}, Case{"failed", "no memory", false},
                        Case{"threw", "no memory", true}}) {
    Fixture f;
    // With true, the maker holds an encoding that has begun until open() is called, which keeps
    // the PNG in the making while the paste starts.
    test::CountingPngMaker maker(true);
    maker.failure = c.failure;
    maker.throws = c.throws;
    const auto image = picture(40, 30);
    ASSERT_TRUE(write_image(f.lock, nullptr, f.open, image, maker.fn()));
    EXPECT_EQ(maker.runs(), 0) << c.name;
    // In the "threw" case the exception has to be caught inside the writer's job; leaving the
    // thread's function, it would end the whole program.
    std::thread background([&] { f.clipboard->run_background(); });
    ASSERT_TRUE(maker.begun(1)) << c.name;
    // The paste needs its own thread because it may have to wait for the encoder. Whether it gets
    // there before or after open(), there must be one run only, and a failure or exception reaches
    // it as null.
    auto pasted = std::async(std::launch::async, [&] { return f.clipboard->paste(); });
    maker.open();
    const Bytes png = pasted.get();
    background.join();
    EXPECT_EQ(maker.runs(), 1) << c.name;  // the request did not make a second one
    if (c.failure) {
      EXPECT_FALSE(png) << c.name;
      EXPECT_FALSE(f.clipboard->paste()) << c.name;
    } else {
      expect_png_of(png, *image);
    }
  }
}

TEST(ClipboardWriter, ALaterCopyLetsTheEarlierPictureAndItsPngGo) {
  for (const bool earlier_begun : {false, true}) {
    Fixture f;
    test::CountingPngMaker maker(earlier_begun);
    auto earlier = picture(40, 30);
    // A weak pointer watches the picture without keeping it alive, and the move into write_image
    // below gives up the test's own reference.
    const std::weak_ptr<const RgbaImage> earlier_kept = earlier;
    ASSERT_TRUE(write_image(f.lock, nullptr, f.open, std::move(earlier), maker.fn()));
    std::thread background;
    if (earlier_begun) {
      background = std::thread([&] { f.clipboard->run_background(); });
      ASSERT_TRUE(maker.begun(1));
    }
    const auto later = picture(20, 10);
    ASSERT_TRUE(write_image(f.lock, nullptr, f.open, later, maker.fn()));
    if (earlier_begun) {
      EXPECT_FALSE(earlier_kept.expired());  // the encoder is still reading it
      maker.open();
      background.join();
    }
    // When encoding hasn't begun, the earlier job is still in the background queue at this point,
    // so a queued job must not keep its picture alive. Running it afterwards encodes nothing,
    // which is why only width 20 is expected then.
    EXPECT_TRUE(earlier_kept.expired()) << earlier_begun;
    f.clipboard->run_background();
    expect_png_of(f.clipboard->paste(), *later);
    // Only the later picture was made after the switch; an earlier PNG not begun never was.
    const std::vector<std::uint32_t> made =
        earlier_begun ? std::vector<std::uint32_t>{40, 20} : std::vector<std::uint32_t>{20};
    EXPECT_EQ(maker.widths(), made) << earlier_begun;
  }
}

TEST(ClipboardWriter, APictureTheClipboardStillOffersIsNotWrittenAgain) {
  // What happens between the first write and the second, and whether the second one writes.
  struct Case {
    const char* name;
    // The picture is passed by reference to its pointer, so a step can edit it or swap in another.
    // The 2×3 picture has the same bytes as the 3×2 one, which means that comparing pixels without
    // the dimensions would wrongly skip that write.
    std::function<void(Fixture&, std::shared_ptr<RgbaImage>&)> between;
    bool written;
  };
  int other_owner = 0;
  const std::vector<Case> table = {
      {"nothing", [](Fixture&, std::shared_ptr<RgbaImage>&) {}, false},
      {"one pixel changed", [](Fixture&, std::shared_ptr<RgbaImage>& next) { next->pixels[5] ^= 1; }, true},
      {"another size", [](Fixture&, std::shared_ptr<RgbaImage>& next) { next = std::const_pointer_cast<RgbaImage>(picture(2, 3)); }, true},
      {"a text was copied", [](Fixture& f, std::shared_ptr<RgbaImage>&) { ASSERT_TRUE(write_text(f.lock, nullptr, f.open, "t")); }, true},
      {"another program took the clipboard",
       [](Fixture& f, std::shared_ptr<RgbaImage>&) {
         // Letting go of the picture and its PNG is the only sign of the change: the writer's slot
         // and owner stay as they were, so it has to notice that its offer is gone.
         f.clipboard->offered_png = nullptr;
         f.clipboard->offered_image.reset();
       },
       true},
      {"another owner wrote",
       [&other_owner](Fixture& f, std::shared_ptr<RgbaImage>&) {
         // The picture on the clipboard has equal pixels here, yet the next write must happen
         // because the owner differs.
         ASSERT_TRUE(write_image(f.lock, &other_owner, f.open, picture(3, 2)));
       },
       true},
  };
  for (const Case& c : table) {
    Fixture f;
    auto first = write_changed_image(f.lock, nullptr, f.open, picture(3, 2));
    ASSERT_TRUE(first) << c.name;
    EXPECT_TRUE(*first) << c.name;
    // Casting const away is allowed because picture() creates the object as non-const.
    auto next = std::const_pointer_cast<RgbaImage>(picture(3, 2));  // equal pixels, another picture
    c.between(f, next);
    // Read after the step in between, which may have written to the clipboard itself.
    const int calls = f.clipboard->calls;
    auto second = write_changed_image(f.lock, nullptr, f.open, next);
    // The result has two layers: whether the call worked, and inside it whether anything was
    // written. A skipped write is a success holding false.
    ASSERT_TRUE(second) << c.name;
    EXPECT_EQ(*second, c.written) << c.name;
    EXPECT_EQ(f.clipboard->calls, calls + (c.written ? 1 : 0)) << c.name;
    if (c.written) EXPECT_EQ(f.clipboard->last_rgba, next->pixels) << c.name;
  }
}

// Unlike write_changed_image, this one doesn't compare, so an equal picture is offered again.
TEST(ClipboardWriter, APlainImageWriteAlwaysWrites) {
  Fixture f;
  ASSERT_TRUE(write_image(f.lock, nullptr, f.open, picture()));
  ASSERT_TRUE(write_image(f.lock, nullptr, f.open, picture()));
  EXPECT_EQ(f.clipboard->calls, 2);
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
  // Owners are compared by address only; the values of these two don't matter.
  int owner_a = 0, owner_b = 0;
  EXPECT_FALSE(write_text(f.lock, &owner_a, f.open, "one"));  // opens, fails, empties the slot
  EXPECT_EQ(f.opens, 1);
  EXPECT_TRUE(write_text(f.lock, &owner_a, f.open, "two"));  // opens afresh
  EXPECT_TRUE(write_image(f.lock, &owner_a, f.open, picture()));
  EXPECT_EQ(f.opens, 2);
  EXPECT_TRUE(write_text(f.lock, &owner_b, f.open, "three"));  // another application
  EXPECT_EQ(f.opens, 3);
  // The slot is free again once the writes have returned, so the test can lock it and see that it
  // now remembers the last owner.
  auto held = f.lock.lock();
  ASSERT_TRUE(held);
  EXPECT_EQ((**held).owner, &owner_b);
}

TEST(ClipboardWriter, ABrokenLockFailsAloneAndTouchesNothing) {
  Fixture f;
  try {
    // The guard needs a name to live until the throw. Being destroyed while the exception unwinds
    // is what marks the lock as broken, and later writes then fail before they open a handle.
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
  // After the joins no writer is left, so the counters can be read without the clipboard's mutex.
  for (auto& t : writers) t.join();
  EXPECT_EQ(ok, 8);
  EXPECT_EQ(f.clipboard->calls, 8);
  EXPECT_FALSE(f.clipboard->overlapped);
}

}  // namespace
}  // namespace tr::capture
