// Save-as of the toast's capture: what the save dialog is asked to show, where it starts, what
// is written and answered, and that only one Save-as runs at a time.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "delivery/last_capture.h"
#include "delivery/save_commands.h"
#include "delivery/save_last_to.h"
#include "settings/prefs.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;
using settings::SaveFormat;

// Members are initialised in declaration order, so scratch has to stay above shots, which is built
// from its path. The save folder itself is not created here; a test that needs it on disk creates
// it.
struct SaveAsFixture : test::StateFixture {
  test::ScratchFolder scratch;
  fs::path shots = scratch.path() / "shots";
  std::shared_ptr<const RgbaImage> image;
  // What the dialog was asked to show, in order, and what it answers next.
  std::vector<platform::SaveFileChooserOptions> asked;
  // The start value is a successful but empty choice, which means the user cancelled. Assigning a
  // failure instead makes the dialog itself fail.
  platform::SaveFileChoice choice = std::optional<fs::path>();
  // Runs inside the asker, so a test can act while save_last_to is still waiting for its answer.
  std::function<void()> while_open;

  explicit SaveAsFixture(SaveFormat format = SaveFormat::Png, RgbaImage picture = test::ui_picture(30, 20))
      : test::StateFixture(delivery::register_save_commands) {
    auto s = settings::default_settings();
    s.save_dir = shots;
    s.save_format = format;
    app.manage(std::make_shared<settings::Prefs>(scratch.path() / "settings.json", s));
    image = std::make_shared<const RgbaImage>(std::move(picture));
    // Each test therefore begins with a capture for the toast, and the picture stays reachable
    // through image for later comparison.
    delivery::set_last_capture(app, delivery::LastCapture{std::nullopt, image, 1.0f});
  }

  // The returned function keeps a pointer to this fixture and must not outlive it. It records the
  // options before running while_open, so a nested dialog would show up as a further entry in
  // asked.
  SaveFileAsker asker() {
    return [this](const platform::SaveFileChooserOptions& options) {
      asked.push_back(options);
      if (while_open) while_open();
      return choice;
    };
  }
  void choose(const fs::path& path) { choice = std::optional<fs::path>(path); }
  Result<std::optional<std::string>> save_last_to() { return delivery::save_last_to(app, asker()); }
};

// Keeps the filter order, because the first filter is expected to match the proposed format.
std::vector<std::string> filter_names(const platform::SaveFileChooserOptions& options) {
  std::vector<std::string> out;
  for (const auto& filter : options.filters) out.push_back(filter.name);
  return out;
}

TEST(SaveAsDialog, ProposesTheDateTimeNameInTheSettingsFormatAndStartsInTheSaveFolder) {
  SaveAsFixture f(SaveFormat::Jpeg);
  fs::create_directories(f.shots);
  auto answer = f.save_last_to();  // the dialog is cancelled
  ASSERT_TRUE(answer) << answer.error();
  // The outer result is a success and the inner optional is empty: cancelling is not an error.
  EXPECT_FALSE(*answer);
  ASSERT_EQ(f.asked.size(), 1u);
  const auto& options = f.asked[0];
  EXPECT_EQ(options.title, "Save this screenshot");
  EXPECT_TRUE(std::regex_match(options.suggested_name,
                               std::regex(R"(Tessarune \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.jpg)")))
      << options.suggested_name;
  EXPECT_EQ(options.start_folder, f.shots);
  // The settings format moves to the front and the others keep their order. With PNG as the
  // proposal the list is PNG, JPEG, WebP, PDF.
  EXPECT_EQ(filter_names(options), (std::vector<std::string>{"JPEG", "PNG", "WebP", "PDF"}));
  EXPECT_EQ(options.filters[0].extensions, (std::vector<std::string>{"jpg", "jpeg"}));
  EXPECT_EQ(options.filters[1].extensions, (std::vector<std::string>{"png"}));
  // A directory iterator equals the default one only when there is no entry left, so this holds
  // just for an empty folder.
  EXPECT_EQ(fs::directory_iterator(f.shots), fs::directory_iterator()) << "nothing is written";
  // The first star unwraps the result of lock(), the second reaches the guarded value, which is
  // itself an optional path.
  EXPECT_FALSE(**f.state->last_saved.lock());
}

TEST(SaveAsDialog, AWebpSettingForAPictureTooWideForWebpProposesPngAndAMissingFolderNoStart) {
  // WebP allows at most 16383 pixels per side, so a width of 20000 rules it out although the
  // settings ask for it. WebP still stays among the filters.
  SaveAsFixture f(SaveFormat::Webp, test::blank_picture(20000, 2));
  (void)f.save_last_to();
  ASSERT_EQ(f.asked.size(), 1u);
  EXPECT_EQ(fs::path(f.asked[0].suggested_name).extension(), ".png");
  EXPECT_EQ(filter_names(f.asked[0]), (std::vector<std::string>{"PNG", "JPEG", "WebP", "PDF"}));
  EXPECT_EQ(f.asked[0].start_folder, std::nullopt) << "the save folder does not exist yet";
}

TEST(SaveAsDialog, WritesWhereChosenAnswersTheFileAndTheNextDialogStartsThere) {
  SaveAsFixture f;
  fs::create_directories(f.shots);
  const fs::path elsewhere = f.scratch.path() / "elsewhere";
  fs::create_directories(elsewhere);
  f.choose(elsewhere / "pick.png");
  auto answer = f.save_last_to();
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(*answer);
  const auto info = nlohmann::json::parse(**answer);
  EXPECT_EQ(info["name"], "pick.png");
  EXPECT_EQ(info["folder"], elsewhere.string());
  EXPECT_EQ(info["bytes"], fs::file_size(elsewhere / "pick.png"));
  EXPECT_TRUE(info["fit"].is_null());
  EXPECT_EQ(info["naming"], false);
  const auto decoded = test::decode_png(test::read_text(elsewhere / "pick.png"));
  ASSERT_TRUE(decoded);
  // PNG is lossless, so the decoded pixels have to equal the capture's exactly.
  EXPECT_EQ(decoded->rgba, f.image->pixels);
  EXPECT_EQ(**f.state->last_saved.lock(), elsewhere / "pick.png");

  // The second dialog is cancelled, since only the folder it starts in matters. That folder comes
  // from the first, completed save and not from the settings.
  f.choice = std::optional<fs::path>();
  (void)f.save_last_to();
  ASSERT_EQ(f.asked.size(), 2u);
  EXPECT_EQ(f.asked[1].start_folder, elsewhere);

  // The cancelled second dialog has not cleared the remembered folder; only its removal from disk
  // makes the third one start in shots.
  fs::remove_all(elsewhere);
  (void)f.save_last_to();
  ASSERT_EQ(f.asked.size(), 3u);
  EXPECT_EQ(f.asked[2].start_folder, f.shots) << "a removed folder falls back to the save folder";
}

TEST(SaveAsDialog, ASecondSaveAsWhileTheDialogIsOpenAnswersNothingAtOnce) {
  SaveAsFixture f;
  // The outermost optional tells whether the nested call ran at all. Inside it are the success or
  // failure, and then the saved file, if there is one.
  std::optional<Result<std::optional<capture::SavedCapture>>> second;
  f.while_open = [&] {
    f.while_open = nullptr;
    second = delivery::save_as_dialog(f.app, f.image, 1.0f, f.asker());
  };
  (void)f.save_last_to();
  ASSERT_TRUE(second);
  // Being refused counts as a success with no file, the same shape as a cancelled dialog, so the
  // caller has no error to show.
  ASSERT_TRUE(*second);
  EXPECT_FALSE(**second);
  EXPECT_EQ(f.asked.size(), 1u) << "only one dialog was shown";
  (void)f.save_last_to();
  EXPECT_EQ(f.asked.size(), 2u) << "once the first has ended, the next one opens";
}

TEST(SaveAsDialog, ANewerCaptureKeepsItsOwnToastStateButTheFileIsWritten) {
  SaveAsFixture f;
  f.choose(f.scratch.path() / "old.png");
  // Setting a capture while the dialog is open makes the running save belong to an older toast,
  // even though both captures share one picture.
  f.while_open = [&] {
    delivery::set_last_capture(f.app, delivery::LastCapture{std::nullopt, f.image, 1.0f});
  };
  auto answer = f.save_last_to();
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(*answer);
  EXPECT_TRUE(fs::exists(f.scratch.path() / "old.png"));
  // The chosen file exists, but last_saved and fit_report now belong to the newer capture and must
  // stay empty.
  EXPECT_FALSE(**f.state->last_saved.lock());
  EXPECT_FALSE(**f.state->fit_report.lock());
}

TEST(SaveAsDialog, FailuresAnswerTheirSentence) {
  SaveAsFixture f;
  // This folder is never created, so the choice points into a missing place and the save fails
  // after the dialog has answered.
  const fs::path missing = f.scratch.path() / "unplugged";
  f.choose(missing / "shot.png");
  auto answer = f.save_last_to();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The folder " + missing.string() +
                                " isn't there anymore (was a drive unplugged?). Press Save to… again "
                                "and choose another.");
  // Here the dialog itself fails, and its sentence has to come through word for word.
  f.choice = fail("smb://server/share/shot.png isn't a file on this computer");
  answer = f.save_last_to();
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "smb://server/share/shot.png isn't a file on this computer");
  EXPECT_FALSE(**f.state->last_saved.lock());
  // Both failures above must have released the one-at-a-time mark; otherwise this call would be
  // turned away.
  f.choose(f.scratch.path() / "after.png");
  EXPECT_TRUE(f.save_last_to()) << "a failed Save-as does not keep the next one out";
}

// The fixture is bare, with no capture and no settings, and the call goes through the command
// table without a fake asker. The answer has to come from the missing capture.
TEST(SaveLastTo, WithoutACaptureAnswersNothingWasCopied) {
  test::StateFixture f(delivery::register_save_commands);
  auto answer = f.app.call(f.table, "save_last_to", shell::Json::object(), "toast");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Nothing was copied.");
}

}  // namespace
}  // namespace tr::delivery
