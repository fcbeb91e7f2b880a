// The save commands: what they answer, what the background save writes, and what the toast is
// told, for the toast generation the save was started for.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "delivery/background_save.h"
#include "delivery/last_capture.h"
#include "delivery/save_commands.h"
#include "delivery/save_last_commands.h"
#include "settings/prefs.h"
#include "support/screen_frames.h"
#include "support/state_fixture.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;

// Owns a folder in the system's temporary directory, holding the settings file and the save
// folder, and removes it again at the end.
struct SaveFixture : test::StateFixture {
  fs::path dir;
  fs::path shots;  // the save folder
  std::shared_ptr<settings::Prefs> prefs;

  // Without max_kb the settings carry no size limit. The folder name can be changed so that a test
  // can use bytes that are not valid UTF-8.
  explicit SaveFixture(std::optional<std::uint32_t> max_kb = std::nullopt,
                       const std::string& shots_name = "shots")
      : test::StateFixture(delivery::register_save_commands) {
    dir = fs::temp_directory_path() /
          ("tessarune-save-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an interrupted run may have left under the same name. Tests that build the
    // fixture in a loop also reuse this path, so each round starts empty.
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto s = settings::default_settings();
    // Only the path is set. The folder is left for the save to create, which lets one test put a
    // plain file in its place.
    shots = dir / shots_name;
    s.save_dir = shots;
    s.max_file_size = max_kb;
    prefs = std::make_shared<settings::Prefs>(dir / "settings.json", s);
    app.manage(prefs);
    capture::CapturedFrame frame;
    // The frame is 8 by 6 pixels at four bytes each, 192 bytes, and is stored under the overlay
    // window's label.
    frame.image = test::frame_of(RgbaImage{8, 6, std::vector<std::uint8_t>(8 * 6 * 4, 0x80)});
    (**state->frames.lock())["overlay"] = frame;
  }
  ~SaveFixture() { fs::remove_all(dir); }

  // rfind with position 0 can match only at the start, so this picks the events whose name begins
  // with "toast:".
  std::vector<test::Event> toast_events() {
    std::vector<test::Event> out;
    for (auto& e : app.events())
      if (e.name.rfind("toast:", 0) == 0) out.push_back(e);
    return out;
  }
  // Waits for the background save's event to the toast.
  test::Event wait_for_toast_event() {
    // Posted tasks run while waiting. If no event arrives the expectation fails, and the empty
    // event returned below avoids calling front() on an empty list.
    EXPECT_TRUE(app.run_posted_until([&] { return !toast_events().empty(); }));
    auto events = toast_events();
    return events.empty() ? test::Event{} : events.front();
  }
  std::vector<fs::path> saved_files() {
    std::vector<fs::path> out;
    // With an error code a missing folder gives an empty list instead of an exception, so "nothing
    // was saved" can be checked even when the folder was never made.
    std::error_code error;
    for (auto& entry : fs::directory_iterator(shots, error)) out.push_back(entry.path());
    return out;
  }
  // Sends a raw body of 4 by 3 pixels, 48 bytes, matching the two size headers. The caller's
  // headers are added after those.
  Result<shell::Answer> save_rgba(std::vector<std::pair<std::string, std::string>> headers) {
    shell::Invoke invoke;
    invoke.command = "save_rgba";
    invoke.window_label = "overlay";
    invoke.raw = true;
    invoke.bytes.assign(4 * 3 * 4, 0x40);
    invoke.headers.push_back({"x-width", "4"});
    invoke.headers.push_back({"x-height", "3"});
    for (auto& h : headers) invoke.headers.push_back({h.first, h.second});
    auto answer = test::dispatch(table, app, std::move(invoke));
    if (!answer) return fail("no such command");
    // The command may need tasks on this thread before it can finish. Waiting in steps of 10 ms
    // and running them in between avoids blocking on get() with that work still queued.
    while (answer->wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      app.run_posted();
    return answer->get();
  }
};

TEST(SaveRegion, AnswersNullThenTheBackgroundSaveWritesThePngAndTellsOnlyTheToast) {
  SaveFixture f;
  // The region lies inside the 8 by 6 frame: it spans x from 1 to 5 and y from 1 to 4.
  auto answer = f.app.call(f.table, "save_region", {{"region", {{"x", 1}, {"y", 1}, {"w", 4}, {"h", 3}}}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->json.is_null());
  // The answer comes before the file is written, so the checks on disk have to wait for this
  // event.
  const auto event = f.wait_for_toast_event();
  EXPECT_EQ(event.label, "toast");
  EXPECT_EQ(event.name, "toast:saved");
  const auto files = f.saved_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".png");
  EXPECT_EQ(event.payload["name"], files[0].filename().string());
  EXPECT_EQ(event.payload["bytes"], fs::file_size(files[0]));
  EXPECT_TRUE(event.payload["fit"].is_null());
  EXPECT_EQ(event.payload["naming"], false);
  EXPECT_EQ(**f.state->last_saved.lock(), files[0]);
  EXPECT_EQ((*f.state->save_state.lock())->phase, SaveState::Phase::Idle);
  auto taken = delivery::take_last_capture(*f.state);
  ASSERT_TRUE(taken);
  // The toast's capture is the cut-out region, 4 pixels wide, not the whole frame of 8.
  EXPECT_EQ(taken->image->width, 4u);
}

TEST(SaveRegion, BadArgumentsFailAndSaveNothing) {
  const shell::Json region = {{"x", 0}, {"y", 0}, {"w", 2}, {"h", 2}};
  // In order: no region, an unknown format, an unknown compression, a negative limit, and a format
  // that is not text.
  const shell::Json cases[] = {
      shell::Json::object(),
      {{"region", region}, {"format", "gif"}},
      {{"region", region}, {"compression", "extreme"}},
      {{"region", region}, {"maxSize", -1}},
      {{"region", region}, {"format", 3}},
  };
  for (const auto& args : cases) {
    // A new fixture for each case means that a file or capture found afterwards can only come from
    // that case.
    SaveFixture f;
    auto answer = f.app.call(f.table, "save_region", args);
    ASSERT_FALSE(answer) << args.dump();
    EXPECT_EQ(answer.error().rfind("invalid args `", 0), 0u) << answer.error();
    EXPECT_TRUE(f.saved_files().empty());
    EXPECT_FALSE(delivery::take_last_capture(*f.state)) << "the toast's capture is unchanged";
  }
}

TEST(SaveRegion, AnExpiredFrameFailsWithItsSentence) {
  SaveFixture f;
  (*f.state->frames.lock())->clear();
  // The region is given as a plain list of four numbers. It gets past the argument reading, since
  // the failure reported is the frame's.
  auto answer = f.app.call(f.table, "save_region", {{"region", {0, 0, 2, 2}}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), capture::capture_error_message(capture::CaptureError::expired()));
}

// The settings limit is 50, reported as 50000 bytes. A header of 5 is raised to 10 and gives
// 10000, and 20000 is lowered to 10000 and gives 10000000. Spaces around a number are ignored, and
// "null" falls back to 50. A limit of 0 switches the fit off, and a PDF has no fit report even
// though the settings limit applies.
TEST(SaveRgba, HeadersChooseFormatAndLimitAndUnreadableOnesFallBackToTheSettings) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> headers;
    std::string extension;
    std::optional<std::uint64_t> limit;  // the fit report's limit; none: no report
  } cases[] = {
      {{}, ".png", 50000},
      {{{"x-format", "gif"}}, ".png", 50000},
      {{{"x-format", "jpeg"}, {"x-max-size", "0"}}, ".jpg", std::nullopt},
      {{{"x-max-size", "5"}}, ".png", 10000},
      {{{"x-max-size", "20000"}}, ".png", 10000000},
      {{{"x-max-size", " 300 "}}, ".png", 300000},
      {{{"x-max-size", "null"}}, ".png", 50000},
      {{{"x-format", "pdf"}}, ".pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    SaveFixture f(50);
    auto answer = f.save_rgba(c.headers);
    ASSERT_TRUE(answer) << answer.error();
    const auto event = f.wait_for_toast_event();
    ASSERT_EQ(event.name, "toast:saved") << event.text;
    const auto files = f.saved_files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].extension(), c.extension);
    if (c.limit) {
      EXPECT_EQ(event.payload["fit"]["limit"], *c.limit) << event.text;
    } else {
      EXPECT_TRUE(event.payload["fit"].is_null()) << event.text;
    }
  }
}

TEST(SaveRgba, ABadBodyFailsWithTheReadersSentence) {
  SaveFixture f;
  shell::Invoke invoke;
  invoke.command = "save_rgba";
  invoke.raw = true;
  invoke.headers.push_back({"x-width", "4"});
  invoke.headers.push_back({"x-height", "3"});
  // A picture of 4 by 3 needs 48 bytes, so 7 cannot match. The failure arrives without any posted
  // task being run.
  invoke.bytes.assign(7, 0);
  auto answer = test::dispatch(f.table, f.app, std::move(invoke));
  ASSERT_TRUE(answer);
  auto got = answer->get();
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "image bytes don't match the given size");
}

TEST(BackgroundSave, AFailedWriteStillAnswersNullAndTellsTheToast) {
  SaveFixture f;
  // The stream is a temporary and closes at the end of the statement. With a file at that path,
  // the save folder cannot be created.
  std::ofstream(f.dir / "shots") << "a file where the folder should be";
  auto answer = f.save_rgba({});
  // The command has succeeded even so; the write error reaches the user only through the toast
  // event and the save state.
  ASSERT_TRUE(answer) << answer.error();
  const auto event = f.wait_for_toast_event();
  EXPECT_EQ(event.name, "toast:save-failed");
  ASSERT_TRUE(event.payload.is_string());
  const auto phase = **f.state->save_state.lock();
  EXPECT_EQ(phase.phase, SaveState::Phase::Failed);
  EXPECT_EQ(phase.error, event.payload.get<std::string>());
  EXPECT_FALSE(**f.state->last_saved.lock());
}

// Each save carries the toast generation it was started for, and a save whose generation is no
// longer current must not touch what the toast shows.
TEST(BackgroundSave, AnOlderGenerationWritesTheFileButLeavesTheToastAlone) {
  SaveFixture f;
  auto image = std::make_shared<const RgbaImage>(RgbaImage{2, 2, std::vector<std::uint8_t>(16, 9)});
  delivery::set_last_capture(f.app, delivery::LastCapture{std::nullopt, image, 1.0f});
  // Has to be read between the two calls, because the second one makes this value out of date.
  const auto old_generation = f.state->toast_generation.load();
  delivery::set_last_capture(f.app, delivery::LastCapture{std::nullopt, image, 1.0f});
  delivery::SaveJob job{image, f.dir / "shots", settings::SaveFormat::Png, settings::Compression::Medium,
              1.0f, std::nullopt, old_generation};
  // Called directly, the save runs to its end on this thread, so the results can be checked
  // without waiting.
  delivery::background_save(f.app, job);
  EXPECT_EQ(f.saved_files().size(), 1u);
  EXPECT_TRUE(f.toast_events().empty());
  EXPECT_FALSE(**f.state->last_saved.lock());

  // Now the same outdated job fails, because its folder is a plain file. The failure is kept from
  // the toast as well, and the phase stays Idle instead of becoming Failed.
  job.folder = f.dir / "shots" / "nested";
  std::ofstream(f.dir / "shots" / "nested") << "not a folder";
  background_save(f.app, job);
  EXPECT_TRUE(f.toast_events().empty());
  EXPECT_EQ((*f.state->save_state.lock())->phase, SaveState::Phase::Idle);
}

TEST(SaveLast, SavesTheToastsCaptureAndAnswersItsInfo) {
  SaveFixture f;
  auto none = test::call(f.table, f.app, "save_last");
  EXPECT_EQ(none.failure, "Nothing was copied.");
  // There is still no capture at this point, yet the complaint is about the argument: arguments
  // are read before the capture is looked up.
  auto bad = test::call(f.table, f.app, "save_last", R"({"noLimit": "yes"})");
  EXPECT_EQ(bad.failure.rfind("invalid args `noLimit`", 0), 0u) << bad.failure;

  // 3 by 2 pixels at four bytes each make the 24 bytes.
  auto image = std::make_shared<const RgbaImage>(RgbaImage{3, 2, std::vector<std::uint8_t>(24, 200)});
  delivery::set_last_capture(f.app, delivery::LastCapture{std::nullopt, image, 1.0f});
  auto reply = test::call(f.table, f.app, "save_last", R"({"noLimit": true})");
  ASSERT_TRUE(reply.ok) << reply.failure;
  const auto files = f.saved_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(reply.value["name"], files[0].filename().string());
  EXPECT_EQ(reply.value["bytes"], fs::file_size(files[0]));
  EXPECT_EQ(**f.state->last_saved.lock(), files[0]);
  EXPECT_TRUE(f.toast_events().empty()) << "the toast reads the answer";
}

// Linux allows any bytes in a name; the toast still hears about the file, the bytes that are not
// UTF-8 shown as U+FFFD.
TEST(SaveLast, AFolderNameThatIsNotUtf8IsShownWithReplacementCharacters) {
  // The byte 0xFF never occurs in valid UTF-8.
  SaveFixture f(std::nullopt, "shots-\xff");
  auto image = std::make_shared<const RgbaImage>(RgbaImage{3, 2, std::vector<std::uint8_t>(24, 200)});
  delivery::set_last_capture(f.app, delivery::LastCapture{std::nullopt, image, 1.0f});
  auto reply = test::call(f.table, f.app, "save_last");
  ASSERT_TRUE(reply.ok) << reply.failure;
  ASSERT_EQ(f.saved_files().size(), 1u);
  const std::string folder = reply.value["folder"].get<std::string>();
  // These three bytes are U+FFFD in UTF-8, standing in for the single invalid byte.
  EXPECT_NE(folder.find("shots-\xef\xbf\xbd"), std::string::npos) << folder;

  // The job uses the current generation, so the toast is told this time. It checks that the event
  // carries the same readable folder text as the command's answer.
  delivery::SaveJob job{image, f.shots, settings::SaveFormat::Png, settings::Compression::Medium, 1.0f,
              std::nullopt, f.state->toast_generation.load()};
  delivery::background_save(f.app, job);
  const auto events = f.toast_events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].name, "toast:saved");
  EXPECT_EQ(events[0].payload["folder"], folder);
  // The second save must not overwrite the first, even when both happen within the same second.
  EXPECT_EQ(f.saved_files().size(), 2u);
}

// Two different failures: no path recorded at all, and a recorded path with no file behind it.
TEST(RevealSaved, NeedsASavedFileThatIsStillThere) {
  SaveFixture f;
  EXPECT_EQ(test::call(f.table, f.app, "reveal_saved").failure, "Nothing was saved.");
  **f.state->last_saved.lock() = f.dir / "gone.png";
  EXPECT_EQ(test::call(f.table, f.app, "reveal_saved").failure,
            "The file isn't there any more. It may have been moved or deleted.");
}

}  // namespace
}  // namespace tr::delivery
