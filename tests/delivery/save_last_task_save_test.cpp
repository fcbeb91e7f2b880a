// The tray's Save last screenshot: it reads the capture back from its kept file once the toast
// has let the picture go, saves it into the save folder, and does nothing while a window of the
// program is visible, while another tray save runs, or (with a logged reason) without a kept
// file.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/imaging/png_encode.h"
#include "delivery/last_capture.h"
#include "delivery/save_commands.h"
#include "delivery/save_last_task.h"
#include "delivery/toast_state.h"
#include "settings/prefs.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;

struct TrayFixture : test::StateFixture {
  test::ScratchFolder scratch;
  fs::path shots = scratch.path() / "shots";
  RgbaImage picture = test::ui_picture(24, 16);

  TrayFixture() : test::StateFixture(delivery::register_save_commands) {
    auto s = settings::default_settings();
    s.save_dir = shots;
    app.manage(std::make_shared<settings::Prefs>(scratch.path() / "settings.json", s));
  }

  // A capture whose toast has closed: only its kept file is left.
  void keep_on_disk_only() {
    delivery::set_last_capture(
        app, delivery::LastCapture{std::nullopt, std::make_shared<const RgbaImage>(picture), 1.0f});
    const fs::path file = scratch.path() / "kept.png";
    auto png = capture::encode_png(picture, capture::PngCompression::Fastest);
    ASSERT_TRUE(png);
    test::write_text(file, std::string(png->begin(), png->end()));
    if (auto kept = state->kept_file.lock(); kept && **kept) (**kept)->path = file;
    delivery::reset_toast_state(*state);
  }

  // Runs the tray task on a worker, as the tray does, answering the main thread's questions
  // meanwhile.
  void run_task(bool choose = false) {
    auto done = std::async(std::launch::async, [this, choose] { delivery::save_last_task(app, choose); });
    ASSERT_TRUE(app.run_posted_until([&] {
      return done.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready;
    }));
  }

  std::vector<fs::path> saved_files() {
    std::vector<fs::path> out;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(shots, error)) out.push_back(entry.path());
    return out;
  }
  // Waits until the background save's file is whole, then lets its thread finish (with no
  // display for the toast, the save tells nobody when it is done).
  std::vector<fs::path> wait_for_saved_file() {
    app.run_posted_until([&] {
      const auto files = saved_files();
      return files.size() == 1 && test::decode_png(test::read_text(files[0])).has_value();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return saved_files();
  }
};

TEST(TraySaveLast, ReadsTheCaptureBackFromItsKeptFileAndSavesItIntoTheSaveFolder) {
  TrayFixture f;
  f.keep_on_disk_only();
  if (::testing::Test::HasFatalFailure()) return;
  f.run_task();
  const auto files = f.wait_for_saved_file();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".png");
  const auto decoded = test::decode_png(test::read_text(files[0]));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, f.picture.pixels);
  EXPECT_FALSE(f.state->tray_save_running) << "a later click works again";
}

TEST(TraySaveLast, DoesNothingWhileAWindowIsVisibleOrAnotherTraySaveRuns) {
  {
    TrayFixture f;
    f.keep_on_disk_only();
    f.app.open_window("settings");
    f.run_task();
    f.app.run_posted();
    EXPECT_TRUE(f.saved_files().empty());
    EXPECT_FALSE(f.state->tray_save_running);
  }
  {
    TrayFixture f;
    f.keep_on_disk_only();
    f.state->tray_save_running = true;
    f.run_task();
    f.app.run_posted();
    EXPECT_TRUE(f.saved_files().empty());
    EXPECT_TRUE(f.state->tray_save_running) << "the running save clears it, not the refused click";
  }
}

TEST(TraySaveLast, WithoutAKeptFileOrWithItGoneTheReasonIsLogged) {
  for (const bool had_file : {false, true}) {
    TrayFixture f;
    if (had_file) {
      f.keep_on_disk_only();
      fs::remove(f.scratch.path() / "kept.png");
    }
    test::StderrCapture log;
    f.run_task(/*choose=*/true);
    const std::string logged = log.text();
    EXPECT_NE(logged.find("The last screenshot isn't kept anymore. Take a new one."), std::string::npos)
        << logged;
    EXPECT_TRUE(f.saved_files().empty());
    EXPECT_FALSE(f.state->save_dialog_open) << "no dialog was opened";
  }
}

}  // namespace
}  // namespace tr::delivery
