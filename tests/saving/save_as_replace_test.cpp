// Writing at the place chosen in the save dialog: the extension decides the format, an existing
// file is replaced whole through ".tessarune-save.part" (mode kept), a failure leaves the old
// file as it was and no temporary file behind, and bad places get their sentence.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "capture/saving/replace_file.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"
#include "support/file_size_limit.h"
#include "support/test_support.h"

namespace tr::capture {
namespace {

namespace fs = std::filesystem;
using settings::Compression;
using settings::SaveFormat;

using test::names_in;

// Builds a job with the settings that don't matter to these tests fixed. The picture is taken by
// value and moved into a shared pointer to const, so the job owns its own copy and a caller can
// still compare against the original afterwards.
SaveAsJob job_for(const fs::path& path, RgbaImage image, SaveFormat format = SaveFormat::Png,
                  std::optional<std::uint64_t> limit = std::nullopt) {
  return SaveAsJob{limit, std::make_shared<const RgbaImage>(std::move(image)), path, format,
                   Compression::Low, 1.0f};
}

// Turns a failure into the full sentence the user reads, so the tests can compare wording and
// print a readable reason when a save fails unexpectedly.
std::string sentence_of(const SaveFailure& failure) {
  return capture_error_message(CaptureError::save_failed(failure.error));
}

TEST(ReplaceFileSafely, AnExistingFileIsReplacedWholeUnderItsOwnNameAndKeepsItsMode) {
  test::ScratchFolder scratch;
  const fs::path target = scratch.path() / "shot.png";
  test::write_text(target, std::string(200000, 'x'));  // longer than the new picture
  ::chmod(target.c_str(), 0640);
  const auto image = test::ui_picture(60, 40);

  auto saved = replace_file_safely(job_for(target, image));
  ASSERT_TRUE(saved) << sentence_of(saved.error());
  EXPECT_EQ(saved->path, target);
  // The job has no size limit, so there is nothing to report about fitting one.
  EXPECT_FALSE(saved->report);
  const auto decoded = test::decode_png(test::read_text(target));
  ASSERT_TRUE(decoded) << "the whole file is the new PNG, with nothing of the old one after it";
  EXPECT_EQ(decoded->rgba, image.pixels);
  struct stat facts {};
  ASSERT_EQ(::stat(target.c_str(), &facts), 0);
  // The mask drops the file-type bits of st_mode and keeps the permission, setuid, setgid and
  // sticky bits. The replacement is a new file renamed over the old one, so 0640 survives only if
  // it is copied across.
  EXPECT_EQ(facts.st_mode & 07777, 0640u);
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"shot.png"});
}

TEST(ReplaceFileSafely, ALeftoverTemporaryFileIsPassedOverAndLeftAlone) {
  test::ScratchFolder scratch;
  // The usual temporary name is occupied by a file this save didn't make. The save has to work
  // under another temporary name and may neither overwrite this one nor remove it.
  test::write_text(scratch.path() / ".tessarune-save.part", "someone else's");
  auto saved = replace_file_safely(job_for(scratch.path() / "a.png", test::ui_picture(8, 8)));
  ASSERT_TRUE(saved) << sentence_of(saved.error());
  // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
  // separate macro arguments.
  EXPECT_EQ(names_in(scratch.path()), (std::set<std::string>{".tessarune-save.part", "a.png"}));
  EXPECT_EQ(test::read_text(scratch.path() / ".tessarune-save.part"), "someone else's");
}

TEST(ReplaceFileSafely, TheExtensionDecidesTheFormatAndAnUnknownOneGetsTheDialogsFormat) {
  struct Case {
    std::string chosen;
    // Counts only when the chosen name has no known extension: old.png stays a PNG although the
    // dialog says WebP.
    SaveFormat dialog_format;
    std::vector<std::string> existing;
    // An unknown extension is kept and the format's own is added, so notes.txt becomes
    // notes.txt.png. The user then never agreed to replace that longer name, so "report" beside an
    // existing report.jpg goes to report (2).jpg. A name with a known extension is used exactly as
    // typed and replaced if it exists.
    std::string written;
    std::string magic;  // the first bytes of the file written
  } cases[] = {
      {"report", SaveFormat::Jpeg, {}, "report.jpg", "\xFF\xD8\xFF"},
      {"report", SaveFormat::Jpeg, {"report.jpg"}, "report (2).jpg", "\xFF\xD8\xFF"},
      {"notes.txt", SaveFormat::Png, {}, "notes.txt.png", "\x89PNG"},
      {"Shot.JPEG", SaveFormat::Png, {}, "Shot.JPEG", "\xFF\xD8\xFF"},
      {"page.pdf", SaveFormat::Png, {"page.pdf"}, "page.pdf", "%PDF-"},
      {"pic.WebP", SaveFormat::Png, {}, "pic.WebP", "RIFF"},
      {"old.png", SaveFormat::Webp, {"old.png"}, "old.png", "\x89PNG"},
  };
  for (const auto& c : cases) {
    test::ScratchFolder scratch;
    for (const auto& name : c.existing) test::write_text(scratch.path() / name, "before");
    auto saved = replace_file_safely(job_for(scratch.path() / c.chosen, test::ui_picture(16, 12),
                                             c.dialog_format));
    ASSERT_TRUE(saved) << c.chosen << ": " << sentence_of(saved.error());
    EXPECT_EQ(saved->path, scratch.path() / c.written) << c.chosen;
    EXPECT_EQ(test::read_text(saved->path).substr(0, c.magic.size()), c.magic) << c.chosen;
    for (const auto& name : c.existing) {
      // The file written over is meant to change, as with page.pdf. Any other existing file, such
      // as report.jpg in the second row, must still hold its old text.
      if (name == c.written) continue;
      EXPECT_EQ(test::read_text(scratch.path() / name), "before") << c.chosen;
    }
    EXPECT_FALSE(fs::exists(scratch.path() / ".tessarune-save.part")) << c.chosen;
  }
}

TEST(ReplaceFileSafely, AWebpTooWideForTheLibraryBecomesAPngUnderAFreeName) {
  test::ScratchFolder scratch;
  test::write_text(scratch.path() / "wide.png", "before");
  test::write_text(scratch.path() / "wide.webp", "before");
  // A width of 20000 is beyond WebP's limit of 16383 a side. The PNG made instead has a name the
  // user didn't choose, so it takes a free one past the existing wide.png, and the chosen
  // wide.webp isn't replaced with anything.
  auto saved = replace_file_safely(job_for(scratch.path() / "wide.webp", test::blank_picture(20000, 2)));
  ASSERT_TRUE(saved) << sentence_of(saved.error());
  EXPECT_EQ(saved->path, scratch.path() / "wide (2).png");
  EXPECT_EQ(test::read_text(scratch.path() / "wide.webp"), "before");
  EXPECT_EQ(test::read_text(scratch.path() / "wide.png"), "before");
}

TEST(ReplaceFileSafely, AFailedWriteLeavesTheOldFileUntouchedAndRemovesTheTemporaryFile) {
  test::ScratchFolder scratch;
  const fs::path target = scratch.path() / "keep.png";
  const std::string old_bytes(300, 'o');
  test::write_text(target, old_bytes);
  const auto image = test::photo_picture(80, 80);  // noise: its PNG is far beyond 1000 bytes
  // Declared outside the block so that the result outlives the size limit, which should cover the
  // save alone and not the checks after it.
  tl::expected<SavedCapture, SaveFailure> saved;
  {
    test::FileSizeLimit limit(1000);
    saved = replace_file_safely(job_for(target, image));
  }
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().folder, scratch.path());
  EXPECT_EQ(saved.error().error.kind, SaveError::Kind::Other);
  // The text in brackets is the system's message for a write beyond the allowed file size. It has
  // no sentence of its own, hence the kind Other.
  EXPECT_EQ(sentence_of(saved.error()),
            "The screenshot wasn't saved (File too large). Try again, or copy it instead.");
  EXPECT_EQ(test::read_text(target), old_bytes);
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"keep.png"});
}

TEST(ReplaceFileSafely, APictureThatCannotBeFittedLeavesTheOldFileAlone) {
  test::ScratchFolder scratch;
  const fs::path target = scratch.path() / "keep.jpg";
  test::write_text(target, "old");
  // Noise of 300 by 150 pixels can't be brought under 1000 bytes, so the save ends with TooBig and
  // the existing file is never replaced.
  auto saved = replace_file_safely(job_for(target, test::photo_picture(300, 150), SaveFormat::Jpeg, 1000));
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().error.kind, SaveError::Kind::TooBig);
  EXPECT_EQ(test::read_text(target), "old");
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"keep.jpg"});
}

TEST(ReplaceFileSafely, BadPlacesGiveTheirSentence) {
  test::ScratchFolder scratch;
  // The directory carries a picture's extension and isn't empty, so the last check can show that
  // it was neither replaced nor emptied.
  fs::create_directories(scratch.path() / "folder.png" / "inside");
  struct Case {
    fs::path chosen;
    // The folder the failure should name is the chosen path's parent. For a path ending in a slash
    // the file name is empty and the parent is the path without the slash.
    fs::path folder;
    std::string sentence;
  } cases[] = {
      {scratch.path() / "folder.png", scratch.path(),
       "The screenshot wasn't saved (Is a directory). Try again, or copy it instead."},
      {scratch.path() / "missing" / "shot.png", scratch.path() / "missing",
       "The save folder " + (scratch.path() / "missing").string() +
           " isn't there anymore (was a drive unplugged?). Choose another in Settings › Save folder."},
      {scratch.path() / "ends-in-a-slash/", scratch.path() / "ends-in-a-slash",
       "The screenshot wasn't saved (the file has no name). Try again, or copy it instead."},
  };
  for (const auto& c : cases) {
    auto saved = replace_file_safely(job_for(c.chosen, test::ui_picture(8, 8)));
    ASSERT_FALSE(saved) << c.chosen;
    EXPECT_EQ(saved.error().folder, c.folder) << c.chosen;
    EXPECT_EQ(sentence_of(saved.error()), c.sentence) << c.chosen;
  }
  // A missing folder is reported here, not created, so neither "missing" nor "ends-in-a-slash" may
  // appear, nor a temporary file.
  EXPECT_EQ(names_in(scratch.path()), std::set<std::string>{"folder.png"});
  EXPECT_EQ(names_in(scratch.path() / "folder.png"), std::set<std::string>{"inside"});
}

// Runs `save` in a child process as the user nobody; answers its exit code.
int as_nobody(const std::function<int()>& save) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group goes first: once the user id is no longer root's, the process may not change its
    // group. The child leaves through _exit so that it doesn't run the test program's exit
    // handlers or flush its copied output buffers; 100 means the switch failed.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(save());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // 101 stands for a child ended by a signal, apart from the codes the callers return.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

TEST(ReplaceFileSafely, AFileThatMayNotBeReplacedIsNamedAndStaysAsItWas) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write as another user";
  // A shared folder with the sticky bit: anyone may add files, but only the owner may replace
  // theirs, so the temporary file is written and the rename over root's file is refused.
  test::ScratchFolder scratch;
  const fs::path shared = scratch.path() / "shared";
  fs::create_directories(shared);
  // Without search permission on the outer folder, nobody couldn't even reach the shared one, and
  // the save would fail for the wrong reason.
  fs::permissions(scratch.path(), fs::perms(0755));
  fs::permissions(shared, fs::perms(01777));
  // The file is made writable for everyone below, so its own mode can't be the reason for the
  // refusal; the sticky folder is.
  const fs::path target = shared / "root's.png";
  test::write_text(target, "root's");
  ::chmod(target.c_str(), 0666);
  const auto image = test::ui_picture(8, 8);
  // A failed expectation inside the child wouldn't reach the parent's test result, so the child
  // answers with a number: 0 for the right sentence, 1 if it saved after all, 2 for another
  // sentence.
  const int code = as_nobody([&] {
    auto saved = replace_file_safely(job_for(target, image));
    if (saved) return 1;
    if (sentence_of(saved.error()) !=
        "The screenshot wasn't saved (root's.png couldn't be replaced; it may be read-only or open "
        "in another app). Try again, or copy it instead.")
      return 2;
    return 0;
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(test::read_text(target), "root's");
  EXPECT_EQ(names_in(shared), std::set<std::string>{"root's.png"});
}

TEST(FormatOfExtension, KnowsTheDialogsFileTypes) {
  EXPECT_EQ(format_of_extension("png"), SaveFormat::Png);
  EXPECT_EQ(format_of_extension("jpg"), SaveFormat::Jpeg);
  EXPECT_EQ(format_of_extension("jpeg"), SaveFormat::Jpeg);
  EXPECT_EQ(format_of_extension("webp"), SaveFormat::Webp);
  EXPECT_EQ(format_of_extension("pdf"), SaveFormat::Pdf);
  // No value means the extension isn't one of the dialog's, which is when replace_file_safely
  // falls back to the dialog's format.
  EXPECT_EQ(format_of_extension("gif"), std::nullopt);
  EXPECT_EQ(format_of_extension(""), std::nullopt);
}

}  // namespace
}  // namespace tr::capture
