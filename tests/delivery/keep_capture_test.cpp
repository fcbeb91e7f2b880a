// Which kept drag files reach Recent captures: the current capture's, once, with the scale
// recorded for it; not a reopened capture's, not with keepHistory off, not an older capture's.
// An add is announced to the submenu's listeners.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "app/app_state.h"
#include "delivery/drag_thumbnail.h"
#include "delivery/keep_capture.h"
#include "delivery/last_capture.h"
#include "delivery/recent_open.h"
#include "library/history.h"
#include "library/history_add.h"
#include "library/library_state.h"
#include "settings/prefs.h"
#include "support/fake_app.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;

struct Fixture {
  test::ScopedEnv env;
  test::ScratchFolder data;
  test::FakeApp app;
  std::shared_ptr<app::AppState> state = std::make_shared<app::AppState>();
  std::shared_ptr<std::atomic<int>> heard = std::make_shared<std::atomic<int>>(0);
  fs::path folder = data.path() / "com.dravel.tessarune" / "history";
  fs::path file = data.path() / "drag.png";

  explicit Fixture(bool keep_history) {
    env.set("XDG_DATA_HOME", data.path().string());
    app::manage_app_state(app, state);
    auto settings = settings::default_settings();
    settings.keep_history = keep_history;
    app.manage(std::make_shared<settings::Prefs>(data.path() / "settings.json", settings));
    library::on_recent_captures_changed(app, [heard = heard](shell::App&) { ++*heard; });
    RgbaImage image{6, 4, std::vector<std::uint8_t>(6 * 4 * 4, 200)};
    auto png = png_bytes(image);
    EXPECT_TRUE(png);
    test::write_text(file, std::string(png->begin(), png->end()));
    auto shared = std::make_shared<const RgbaImage>(image);
    set_last_capture(app, LastCapture{std::nullopt, shared, 1.25f});
  }
  ~Fixture() {
    EXPECT_TRUE(library::wait_for_history_adds(std::chrono::seconds(30)));
    reopened_generation() = 0;
  }
  std::uint64_t generation() const { return state->toast_generation.load(); }
};

TEST(KeepCaptureFile, OnlyTheCurrentCaptureGoesToRecentCaptures) {
  struct Case {
    std::string name;
    bool keep_history;
    bool reopened;
    int generation_offset;  // 0: the current capture; -1: an older one
    int hand_offs;          // how often the capture's file is handed on
    bool added;
  };
  const std::vector<Case> cases = {
      {"the current capture", true, false, 0, 1, true},
      {"the current capture handed on twice", true, false, 0, 2, true},
      {"a capture reopened from Recent captures", true, true, 0, 1, false},
      {"keepHistory off", false, false, 0, 1, false},
      {"an older capture's file", true, false, -1, 1, false},
  };
  for (const auto& c : cases) {
    Fixture f(c.keep_history);
    if (c.reopened) reopened_generation() = f.generation();
    for (int i = 0; i < c.hand_offs; ++i)
      keep_capture_file(f.app, DragFile{f.file, f.generation() + c.generation_offset});
    ASSERT_TRUE(library::wait_for_history_adds(std::chrono::seconds(30))) << c.name;
    const auto index = library::load_history_index(f.folder);
    ASSERT_EQ(index.size(), c.added ? 1u : 0u) << c.name;
    EXPECT_EQ(*f.heard, c.added ? 1 : 0) << c.name;
    if (c.added) {
      EXPECT_EQ(index[0].scale, 1.25f);
      EXPECT_EQ(index[0].width, 6u);
    } else {
      EXPECT_FALSE(fs::exists(f.folder)) << c.name;
    }
    // The file is kept for its own capture either way (the Save last items use it).
    const auto kept = **f.state->kept_file.lock();
    EXPECT_EQ(kept && kept->path && *kept->path == f.file, c.generation_offset == 0) << c.name;
  }
}

}  // namespace
}  // namespace tr::delivery
