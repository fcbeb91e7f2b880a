// The toast's state without a display: making a capture the last one, resetting it, reading it
// back, and the toast_info answer with its keys in their fixed order.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app_state.h"
#include "delivery/delivery_commands.h"
#include "delivery/last_capture.h"
#include "delivery/save_last_items.h"
#include "delivery/toast_info.h"
#include "delivery/toast_state.h"
#include "settings/prefs.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

using shell::Json;

// Exercises the shared state behind the toast without opening a window. Tests put a capture in
// with `set_last_capture`, change single slots under their locks, then read them back directly,
// through `toast_info` or through a command called by name. A generation counter ties the slots to
// one capture: it starts at 0, and setting a capture or resetting the toast each raises it by one.
// Setting a capture also clears the save results, so tests that need those slots filled do so
// afterwards.
std::shared_ptr<const RgbaImage> picture(std::uint32_t w, std::uint32_t h) {
  // The width is widened before multiplying so the product isn't computed in 32 bits. At four
  // bytes a pixel, a 4 by 3 picture takes 48 bytes.
  return std::make_shared<const RgbaImage>(
      RgbaImage{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0x7f)});
}

struct Fixture : test::StateFixture {
  Fixture() : StateFixture(register_delivery_commands) {}
  // Fills every part the toast reads or clears.
  void fill_toast_parts() {
    **state->last_saved.lock() = std::filesystem::path("/tmp/old.png");
    **state->fit_report.lock() = capture::FitReport{};
    (*state->save_state.lock())->phase = SaveState::Phase::Saving;
    (*state->share_link_state.lock())->phase = library::ShareState::Phase::Creating;
    **state->drag_slot.lock() = DragFile{"/tmp/drag.png", 1};
  }
};

TEST(SetLastCapture, StartsANewGenerationAndClearsWhatBelongedToTheOldOne) {
  Fixture f;
  // Filled before the capture is set, so each empty slot below shows a real clearing and not just
  // a starting value.
  f.fill_toast_parts();
  bool enabled = true;
  // The setter captures a local by reference, so it has to be removed before this test returns.
  // `enabled` starts true so that only a call can turn it false.
  set_save_last_items_setter([&](bool on) { enabled = on; });
  set_last_capture(f.app, LastCapture{std::nullopt, picture(4, 3), 1.5f});

  EXPECT_EQ(f.state->toast_generation.load(), 1u);
  // Copied while the temporary guard holds the lock, which is released at the end of the
  // statement.
  auto kept = **f.state->kept_file.lock();
  ASSERT_TRUE(kept);
  // The record exists at once, already marked with generation 1, but has no path until a file is
  // kept.
  EXPECT_FALSE(kept->path);
  EXPECT_EQ(kept->generation, 1u);
  EXPECT_EQ(kept->scale, 1.5f);
  EXPECT_FALSE(**f.state->last_saved.lock());
  EXPECT_FALSE(**f.state->fit_report.lock());
  EXPECT_EQ((*f.state->save_state.lock())->phase, SaveState::Phase::Idle);
  EXPECT_EQ((*f.state->share_link_state.lock())->phase, library::ShareState::Phase::Idle);
  EXPECT_TRUE(**f.state->drag_slot.lock()) << "the drag slot names its own generation";
  // The tray's Save last items turn off until the new capture's file is kept.
  f.app.run_posted();
  set_save_last_items_setter(nullptr);
  EXPECT_FALSE(enabled);

  auto taken = take_last_capture(*f.state);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->toast_generation, 1u);
  EXPECT_EQ(taken->image->width, 4u);
  EXPECT_EQ(taken->scale, 1.5f);
}

TEST(ResetToastState, EmptiesTheCaptureButKeepsSaveShareAndKeptFile) {
  Fixture f;
  set_last_capture(f.app, LastCapture{std::nullopt, picture(1, 1), 1.0f});
  // Filled after the capture is set, because setting it would return the save and share phases to
  // idle.
  f.fill_toast_parts();
  reset_toast_state(f.app);
  EXPECT_EQ(f.state->toast_generation.load(), 2u);
  EXPECT_FALSE(**f.state->last_capture.lock());
  // Unlike a new capture, a reset does empty the drag slot.
  EXPECT_FALSE(**f.state->drag_slot.lock());
  EXPECT_FALSE(**f.state->last_saved.lock());
  EXPECT_FALSE(**f.state->fit_report.lock());
  // A save or share link still under way survives the reset, as does the kept file's record.
  EXPECT_EQ((*f.state->save_state.lock())->phase, SaveState::Phase::Saving);
  EXPECT_EQ((*f.state->share_link_state.lock())->phase, library::ShareState::Phase::Creating);
  EXPECT_TRUE(**f.state->kept_file.lock());
  auto taken = take_last_capture(*f.state);
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error(), "Nothing was copied.");
}

TEST(ToastInfo, AnswersTheCaptureAndItsStateInTheirFixedOrder) {
  Fixture f;
  settings::Settings s;
  s.toolbar_look = settings::ToolbarLook::Dark;
  f.app.manage(std::make_shared<settings::Prefs>("/nonexistent/settings.json", s));
  // The first member is the copy error, which comes out as `copyError`. The failed save is written
  // after this call, which would otherwise wipe it; a failed phase also reads as `saving` false.
  set_last_capture(f.app, LastCapture{std::string("Couldn't copy to the clipboard (busy)."), picture(640, 480), 2.0f});
  (*f.state->save_state.lock())->phase = SaveState::Phase::Failed;
  (*f.state->save_state.lock())->error = "The disk is full.";

  auto answer = f.app.call(f.table, "toast_info", Json::object(), "toast");
  ASSERT_TRUE(answer) << answer.error();
  auto info = toast_info(f.app);
  ASSERT_TRUE(info);
  EXPECT_EQ(toast_info_json(*info).dump(),
            R"({"width":640,"height":480,"toolbarLook":"dark","saved":null,"saving":false,)"
            R"("saveError":"The disk is full.","copyError":"Couldn't copy to the clipboard (busy).",)"
            R"("link":{"state":"idle"}})");
  // The command's raw text is compared, so the key order is checked there too.
  EXPECT_EQ(answer->json_text, toast_info_json(*info).dump());
}

TEST(ToastInfo, DescribesTheSavedFileAndWhetherItsNameIsStillBeingFound) {
  Fixture f;
  test::ScratchFolder folder;
  const auto file = folder.path() / "Tessarune 2025-01-02 at 10.11.12.png";
  // Five characters give the `bytes` value of 5 expected below. The temporary stream closes at the
  // end of the statement, so they are in the file before its size is read.
  std::ofstream(file) << "12345";
  set_last_capture(f.app, LastCapture{std::nullopt, picture(2, 2), 1.0f});
  **f.state->last_saved.lock() = file;
  // The fit keeps the picture's 2 by 2 size, which shows as `percent` 100. The colour count is
  // left unset and comes out as null.
  capture::FitReport fit;
  fit.bytes = 5;
  fit.limit = 10000;
  fit.width = 2;
  fit.height = 2;
  fit.quality = 72;
  **f.state->fit_report.lock() = fit;

  // The capture has generation 1. A naming generation of 1 matches it and gives `naming` true; 0
  // belongs to an earlier one and gives false.
  for (bool current : {true, false}) {
    **f.state->naming_generation.lock() = f.state->toast_generation.load() - (current ? 0 : 1);
    auto info = toast_info(f.app);
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->saved);
    EXPECT_EQ(saved_info_json(*info->saved).dump(),
              R"({"name":"Tessarune 2025-01-02 at 10.11.12.png","folder":")" +
                  info->saved->folder +
                  R"(","bytes":5,"fit":{"bytes":5,"limit":10000,"width":2,"height":2,)"
                  R"("percent":100,"quality":72,"colours":null},"naming":)" +
                  (current ? "true" : "false") + "}");
  }
  // The size is looked up on each call: once the file is gone, the saved entry remains but has no
  // byte count.
  std::filesystem::remove(file);
  auto gone = toast_info(f.app);
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->saved->bytes);
}

TEST(ToastInfo, SaysNothingWasCopiedOnceTheToastIsClosed) {
  Fixture f;
  set_last_capture(f.app, LastCapture{std::nullopt, picture(1, 1), 1.0f});
  // close_toast without a toast window still resets the state.
  ASSERT_TRUE(f.app.call(f.table, "close_toast", Json::object(), "toast"));
  // Setting the capture made this 1 and closing made it 2.
  EXPECT_EQ(f.state->toast_generation.load(), 2u);
  auto answer = f.app.call(f.table, "toast_info", Json::object(), "toast");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Nothing was copied.");
}

TEST(ShareStateJson, IsTaggedByState) {
  library::ShareState s;
  s.phase = library::ShareState::Phase::Failed;
  s.error = "No connection.";
  EXPECT_EQ(share_state_json(s).dump(), R"({"state":"failed","error":"No connection."})");
  // The error text is still set in the struct, yet it must appear only in the failed state.
  s.phase = library::ShareState::Phase::Creating;
  EXPECT_EQ(share_state_json(s).dump(), R"({"state":"creating"})");
}

TEST(EmitToToast, ReachesTheToastWindowOnly) {
  Fixture f;
  emit_to_toast(f.app, "toast:save-failed", "The disk is full.");
  auto sent = f.app.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].label, "toast");
  // The payload is a bare JSON string, not an object around it.
  EXPECT_EQ(sent[0].payload, Json("The disk is full."));
}

}  // namespace
}  // namespace tr::delivery
