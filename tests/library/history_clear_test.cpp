// Clearing Recent captures from the tray's dialog: only Clear deletes the folder, and the
// submenu's listeners hear of it.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "library/history.h"
#include "library/history_clear.h"
#include "library/library_state.h"
#include "support/eventually.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::library {
namespace {

namespace fs = std::filesystem;
using platform::DialogAnswer;

// Clears a history folder made for the test and checks what is left on disk and who is told.
// Fixture points XDG_DATA_HOME at a scratch folder first, so history_dir() leads there, then
// registers a listener that counts its calls in heard, and fills the folder with an index and one
// image. One test goes through the dialog's answers, the other runs the job directly on a folder
// that is already gone.
struct Fixture {
  test::ScopedEnv env;
  test::ScratchFolder data;
  test::FakeApp app;
  std::shared_ptr<LibraryState> state = std::make_shared<LibraryState>();
  std::shared_ptr<std::atomic<int>> heard = std::make_shared<std::atomic<int>>(0);
  fs::path folder = data.path() / "com.dravel.tessarune" / "history";

  Fixture() {
    env.set("XDG_DATA_HOME", data.path().string());
    app.manage(state);
    on_recent_captures_changed(app, [heard = heard](shell::App&) { ++*heard; });
    fs::create_directories(folder / "images");
    fs::create_directories(folder / "thumbs");
    test::write_text(folder / "index.json", "[]");
    test::write_text(folder / "images" / (std::string(22, 'A') + ".png"), "png");
  }
};

TEST(ClearHistory, OnlyClearDeletesTheFolder) {
  struct Case {
    DialogAnswer answer;
    bool cleared;
  };
  for (const Case& c : {Case{DialogAnswer::Cancel, false}, Case{DialogAnswer::Closed, false},
                        Case{DialogAnswer::Confirm, true}}) {
    // A new fixture for each answer, so a count or a deleted folder can't carry over.
    Fixture f;
    ASSERT_EQ(history_dir(), f.folder);
    clear_history_wait(f.app, c.answer);
    if (c.cleared) {
      // The listener may be called after clear_history_wait returns, so this waits for the count.
      EXPECT_TRUE(test::eventually([&] { return *f.heard > 0; }));
      EXPECT_FALSE(fs::exists(f.folder));
      EXPECT_TRUE(fs::exists(f.data.path() / "com.dravel.tessarune")) << "only the history folder";
    } else {
      EXPECT_EQ(*f.heard, 0);
      EXPECT_TRUE(fs::exists(f.folder / "images" / (std::string(22, 'A') + ".png")));
      EXPECT_EQ(test::read_text(f.folder / "index.json"), "[]");
    }
  }
}

TEST(ClearHistory, AFolderAlreadyGoneStillRebuildsTheSubmenu) {
  Fixture f;
  fs::remove_all(f.folder);
  test::StderrCapture log;
  clear_history_job(f.app);
  EXPECT_EQ(*f.heard, 1);
  // A missing folder counts as cleared, not as an error worth logging.
  EXPECT_EQ(log.text(), "");
  EXPECT_TRUE(load_history_index(f.folder).empty());
}

}  // namespace
}  // namespace tr::library
