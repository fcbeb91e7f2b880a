// The review window's close guard over the fake shell: what a close does with nothing to lose,
// with unsaved frames (one question at a time, owned by the window), and with each answer; the
// window it builds; and its destroyed handler, which drops only the burst it showed.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editor/burst/burst_controls.h"
#include "editor/burst/review_guard.h"
#include "editor/burst/review_window.h"
#include "review_fixture.h"

namespace tr::editor::burst {
namespace {

namespace fs = std::filesystem;
using platform::DialogAnswer;
using platform::MessageDialogOptions;

// A stand-in for the native dialogs: notes every question and keeps its answer for the test.
struct Dialogs {
  // Holds only questions that were shown; a refused one isn't added, so the size counts real
  // dialogs.
  std::vector<MessageDialogOptions> asked;
  // The handler of the latest question, empty once answered.
  std::function<void(DialogAnswer)> pending;
  // While set, show fails before noting the question or keeping its handler, so that handler is
  // never called.
  bool refuse = false;

  // The callable returns before any answer exists, which lets a test look at the state while the
  // question is open. It points back to this Dialogs and must not be called after it is gone.
  ShowDialog show() {
    return [this](const MessageDialogOptions& options, std::function<void(DialogAnswer)> answer) -> Status {
      if (refuse) return fail("no display");
      asked.push_back(options);
      pending = std::move(answer);
      return {};
    };
  }
  // The handler is moved out and pending cleared before the call, so a question asked from inside
  // the handler can store its own without being wiped. Calling this with nothing pending throws
  // std::bad_function_call.
  void answer(DialogAnswer answer) {
    auto handler = std::move(pending);
    pending = nullptr;
    handler(answer);
  }
};

struct GuardTest : ::testing::Test {
  ReviewFixture f;
  Dialogs dialogs;

  // EXPECT is used because ASSERT needs a function returning void.
  test::FakeWindow& open_review() {
    auto built = build_burst_review(f.app, *f.bursting, dialogs.show());
    EXPECT_TRUE(built) << (built ? "" : built.error());
    return *f.app.test_window(kBurstReviewLabel);
  }
  bool review_open() { return f.app.test_window(kBurstReviewLabel) != nullptr; }
};

// The frames are unsaved, yet no question comes: the missing window settles it first.
TEST_F(GuardTest, WithoutAReviewWindowACloseDoesNothing) {
  const fs::path frames = f.store(3);
  confirm_burst_close(f.app, *f.bursting, dialogs.show());
  EXPECT_TRUE(dialogs.asked.empty());
  EXPECT_TRUE(f.stored());
  EXPECT_TRUE(fs::exists(frames));
}

// Being saved is judged by saved_to alone: "a folder" is never created on disk, and its case still
// closes without a question.
TEST_F(GuardTest, WithNothingToLoseTheWindowClosesAtOnce) {
  // Each case: how the burst is stored (none; saved once; no frames).
  const std::function<void(ReviewFixture&)> cases[] = {
      [](ReviewFixture&) {},
      [](ReviewFixture& fx) { fx.store(4, "1-0", fx.shots / "a folder"); },
      [](ReviewFixture& fx) { fx.store(0); },
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    ReviewFixture fx;
    cases[i](fx);
    Dialogs asked;
    ASSERT_TRUE(build_burst_review(fx.app, *fx.bursting, asked.show()));
    // True also comes back when a question is asked and the window stays, so the lookup below is
    // what proves the close.
    EXPECT_TRUE(fx.app.test_window(kBurstReviewLabel)->request_close());
    EXPECT_TRUE(asked.asked.empty());
    EXPECT_EQ(fx.app.test_window(kBurstReviewLabel), nullptr);
    EXPECT_FALSE(fx.stored());
    EXPECT_FALSE(fs::exists(fx.scratch.path() / "burst" / "1-0"));
  }
}

// Two close requests and one direct call make a single question, because dialog_open stays true
// until an answer comes.
TEST_F(GuardTest, UnsavedFramesAskOnceInAWarningOwnedByTheWindow) {
  f.store(3);
  test::FakeWindow& window = open_review();
  EXPECT_TRUE(window.request_close());
  EXPECT_TRUE(window.request_close());
  confirm_burst_close(f.app, *f.bursting, dialogs.show());
  ASSERT_EQ(dialogs.asked.size(), 1u);
  const MessageDialogOptions& asked = dialogs.asked[0];
  EXPECT_EQ(asked.kind, platform::MessageKind::Warning);
  EXPECT_EQ(asked.title, "Delete this burst?");
  EXPECT_EQ(asked.message, "Its frames haven't been saved. Save all or Save as GIF keeps them.");
  EXPECT_EQ(asked.confirm_label, "Delete");
  EXPECT_EQ(asked.cancel_label, "Cancel");
  // OwnerApp hands out the window's id as its native handle, so this ties the dialog to this very
  // window.
  EXPECT_EQ(asked.owner, std::optional<shell::NativeWindowHandle>(window.id()));
  EXPECT_TRUE(f.bursting->dialog_open);
  EXPECT_TRUE(review_open());
  EXPECT_TRUE(f.stored());
}

// The answer alone sets off the whole chain: the window closes, the stored burst is dropped and
// its folder is deleted from disk.
TEST_F(GuardTest, DeleteClosesTheWindowAndRemovesTheFrames) {
  const fs::path frames = f.store(3);
  open_review().request_close();
  dialogs.answer(DialogAnswer::Confirm);
  EXPECT_FALSE(review_open());
  EXPECT_FALSE(f.stored());
  EXPECT_FALSE(f.bursting->dialog_open);
  EXPECT_FALSE(fs::exists(frames));
}

TEST_F(GuardTest, CancelOrADismissedDialogKeepsEverythingAndTheNextCloseAsksAgain) {
  for (DialogAnswer answer : {DialogAnswer::Cancel, DialogAnswer::Closed}) {
    // The second pass needs another folder name. Storing a burst replaces the previous one, whose
    // folder is then deleted; under the same name that would take the files just written.
    const fs::path frames = f.store(2, answer == DialogAnswer::Cancel ? "1-0" : "1-1");
    test::FakeWindow& window = review_open() ? *f.app.test_window(kBurstReviewLabel) : open_review();
    const std::size_t before = dialogs.asked.size();
    window.request_close();
    dialogs.answer(answer);
    EXPECT_TRUE(review_open());
    EXPECT_TRUE(f.stored());
    EXPECT_TRUE(fs::exists(frames));
    EXPECT_FALSE(f.bursting->dialog_open);
    window.request_close();
    // One question from each request: the count goes from 0 to 2 in the first pass and from 2 to 4
    // in the second.
    EXPECT_EQ(dialogs.asked.size(), before + 2);
    // Leaves no question open, or the next pass's close would ask nothing.
    dialogs.answer(DialogAnswer::Cancel);
  }
}

// The failed show must reset dialog_open, or the guard would take a question to be open and never
// ask again. The count ends at 1 because the refused question was not noted.
TEST_F(GuardTest, ADialogThatCannotShowLeavesTheNextCloseFreeToAsk) {
  f.store(2);
  test::FakeWindow& window = open_review();
  dialogs.refuse = true;
  EXPECT_TRUE(window.request_close());
  EXPECT_FALSE(f.bursting->dialog_open);
  dialogs.refuse = false;
  window.request_close();
  EXPECT_EQ(dialogs.asked.size(), 1u);
  EXPECT_TRUE(review_open());
}

// The handler must tell the burst its window was built for from the one stored now. Storing the
// second burst already deletes the first folder, since the fixture keeps no hold on it.
TEST_F(GuardTest, DestroyingTheWindowDropsOnlyTheBurstItShowed) {
  const fs::path first = f.store(2, "1-0");
  open_review();
  // A new burst is stored before the old review goes, as the capture thread does.
  const fs::path second = f.store(2, "1-1");
  EXPECT_FALSE(fs::exists(first));
  f.app.test_window(kBurstReviewLabel)->destroy();
  EXPECT_TRUE(f.stored());
  EXPECT_TRUE(fs::exists(second));

  open_review();
  // This time the window was built for the stored burst, so it goes, with no answer needed
  // although it is unsaved.
  f.app.test_window(kBurstReviewLabel)->destroy();
  EXPECT_FALSE(f.stored());
  EXPECT_FALSE(fs::exists(second));
}

TEST_F(GuardTest, OtherWindowEventsChangeNothing) {
  f.store(2);
  EXPECT_FALSE(on_burst_review_event(f.app, *f.bursting, ReviewEvent::Other, {}, dialogs.show()));
  EXPECT_TRUE(f.stored());
}

// System becomes no theme at all instead of a guess at light or dark.
TEST(ReviewWindow, IsBuiltWithItsPageSizesAndTheThemeOfTheSettings) {
  const std::pair<settings::Theme, std::optional<shell::Theme>> themes[] = {
      {settings::Theme::System, std::nullopt},
      {settings::Theme::Light, shell::Theme::Light},
      {settings::Theme::Dark, shell::Theme::Dark},
  };
  for (const auto& [setting, theme] : themes) {
    ReviewFixture fx(setting);
    fx.store(1);
    ASSERT_TRUE(build_burst_review(fx.app, *fx.bursting));
    // Each pass has its own fake shell, so exactly one window has been built.
    ASSERT_EQ(fx.app.built().size(), 1u);
    const shell::WindowSettings& s = fx.app.built()[0];
    EXPECT_EQ(s.label, "burst-review");
    EXPECT_EQ(s.url, "burst.html");
    EXPECT_EQ(s.title, "Burst");
    EXPECT_EQ(std::pair(s.width, s.height), std::pair(920.0, 640.0));
    EXPECT_EQ(s.min_width, std::optional(560.0));
    EXPECT_EQ(s.min_height, std::optional(420.0));
    EXPECT_EQ(s.theme, theme);
    EXPECT_EQ(window_theme(fx.app), theme);
  }
  // No settings are managed in this shell, and the theme must then be absent, not an error.
  test::FakeApp bare;
  EXPECT_EQ(window_theme(bare), std::nullopt);
}

}  // namespace
}  // namespace tr::editor::burst
