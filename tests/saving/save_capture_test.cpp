// Saving one picture into a folder: the folder made whole, the date-time or given name made
// free, the extension of the format, the WebP size rule, and failures that leave no file and
// carry the right sentence (a read-only folder, a full disk, a picture that cannot be fitted).
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <set>
#include <span>
#include <thread>

#include "capture/saving/save_capture.h"
#include "support/png_decode.h"
#include "support/save_fixtures.h"
#include "support/test_support.h"

namespace tr::capture {
namespace {

namespace fs = std::filesystem;
using settings::Compression;
using settings::SaveFormat;

using test::names_in;

// The PNG helpers used here want unsigned bytes. Where char is signed, a byte such as 0x89 is held
// as -119 in the string and becomes 137 again in the copy.
std::vector<std::uint8_t> bytes_of(const fs::path& path) {
  const std::string text = test::read_text(path);
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

TEST(SaveCapture, CreatesTheFolderAndNamesTheFileByTheDateAndTime) {
  test::ScratchFolder scratch;
  // Three levels are missing, so creating just the last one wouldn't be enough.
  const fs::path folder = scratch.path() / "not" / "there" / "yet";
  const auto image = test::ui_picture(90, 60);
  auto saved = save_capture(image, folder, std::nullopt, SaveFormat::Png, Compression::Medium, 1.0f,
                            std::nullopt);
  ASSERT_TRUE(saved) << save_error_message(saved.error().error);
  EXPECT_EQ(saved->path.parent_path(), folder);
  // The clock can't be set from here, so the name is checked by its shape. The whole name has to
  // match, which also rules out a number such as " (2)" in a new folder.
  EXPECT_TRUE(std::regex_match(saved->path.filename().string(),
                               std::regex("Tessarune [0-9]{4}-[0-9]{2}-[0-9]{2} at [0-9]{2}\\.[0-9]{2}\\.[0-9]{2}\\.png")))
      << saved->path;
  EXPECT_FALSE(saved->report);
  const auto bytes = bytes_of(saved->path);
  auto decoded = test::decode_png(bytes.data(), bytes.size());
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->rgba, image.pixels);
}

TEST(SaveCapture, AGivenStemGoesThroughTheFreeNames) {
  test::ScratchFolder folder;
  const auto image = test::ui_picture(40, 30);
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    auto saved = save_capture(image, folder.path(), "Invoice", SaveFormat::Png, Compression::Low, 1.0f,
                              std::nullopt);
    ASSERT_TRUE(saved);
    names.push_back(saved->path.filename().string());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Invoice.png", "Invoice (2).png", "Invoice (3).png"}));
}

TEST(SaveCapture, EachFormatHasItsExtensionAndAReportWhenLimited) {
  struct Case {
    SaveFormat format;
    const char* extension;
    // Whether a limited save comes with a report. The limit below is far above what so small a
    // picture needs, so the report is there even when nothing had to be reduced; a PDF gets none.
    bool report;
  };
  test::ScratchFolder folder;
  const auto image = test::ui_picture(64, 48);
  for (const Case c : {Case{SaveFormat::Png, "png", true}, Case{SaveFormat::Jpeg, "jpg", true},
                       Case{SaveFormat::Webp, "webp", true}, Case{SaveFormat::Pdf, "pdf", false}}) {
    // The four saves share a stem and a folder but not an extension, so their names don't collide
    // and none gets a number.
    auto saved = save_capture(image, folder.path(), "Shot", c.format, Compression::High, 2.0f, 5000000);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->path.filename().string(), std::string("Shot.") + c.extension);
    EXPECT_EQ(saved->report.has_value(), c.report);
    if (saved->report) {
      EXPECT_EQ(saved->report->bytes, fs::file_size(saved->path));
    }
  }
  EXPECT_EQ(extension_for(SaveFormat::Jpeg), "jpg");
}

TEST(SaveCapture, AWebpBeyondTheLibrarysSidesIsSavedAsPng) {
  test::ScratchFolder folder;
  const auto image = test::ui_picture(20000, 2);
  // Capturing starts before the save, since the warning is written during it, and the text is
  // fetched before the first assertion can end the test.
  test::StderrCapture log;
  auto saved = save_capture(image, folder.path(), "Wide", SaveFormat::Webp, Compression::Low, 1.0f, std::nullopt);
  const std::string logged = log.text();
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->path.filename(), "Wide.png");
  EXPECT_NE(logged.find("20000x2 is too large for WebP (at most 16383 a side); saving it as PNG"), std::string::npos)
      << logged;
  // Colour type 6 is truecolour with alpha, so the fallback kept full pixels rather than a
  // palette.
  EXPECT_EQ(test::png_colour_type(bytes_of(saved->path)), 6);
}

TEST(SaveCapture, APictureThatCannotBeFittedWritesNothing) {
  test::ScratchFolder folder;
  // A limit of 1000 bytes is out of reach for this much noise. The picture has to be given up
  // before a name is claimed, or the claimed file has to be removed again: the folder must end up
  // empty either way.
  auto saved = save_capture(test::photo_picture(300, 150), folder.path(), std::nullopt, SaveFormat::Jpeg,
                            Compression::Medium, 1.0f, 1000);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().error.kind, SaveError::Kind::TooBig);
  EXPECT_EQ(saved.error().folder, folder.path());
  EXPECT_TRUE(names_in(folder.path()).empty());
}

TEST(SaveCapture, SavesAtOnceNeverShareANameNorReplaceAFile) {
  test::ScratchFolder folder;
  // This file takes a number in the middle of the sequence. The 48 saves must step over it and use
  // the plain name, (2), and (4) to (49).
  test::write_text(folder.path() / "Shot (3).png", "someone's file");
  constexpr int kThreads = 8, kSaves = 6;
  std::vector<std::thread> threads;
  std::vector<std::vector<fs::path>> saved(kThreads);
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kSaves; ++i) {
        // Length and letter together identify one save: thread 2, save 3 writes 102003 times 'c'.
        // Mixed or cut-off content would therefore show.
        const std::string bytes(100000 + t * 1000 + i, static_cast<char>('a' + t));
        auto path = write_capture_file(
            folder.path(), "Shot", "png",
            std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
        // Each thread appends to its own list, so no lock is needed. A failed save is left out and
        // shows up as a short list after the joins.
        if (path) saved[t].push_back(*path);
      }
    });
  for (auto& thread : threads) thread.join();

  std::set<std::string> names;
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(saved[t].size(), static_cast<std::size_t>(kSaves));
    for (int i = 0; i < kSaves; ++i) {
      EXPECT_EQ(test::read_text(saved[t][i]), std::string(100000 + t * 1000 + i, 'a' + t));
      names.insert(saved[t][i].filename().string());
    }
  }
  EXPECT_EQ(names.size(), static_cast<std::size_t>(kThreads * kSaves));
  EXPECT_EQ(names.count("Shot (3).png"), 0u);
  EXPECT_EQ(test::read_text(folder.path() / "Shot (3).png"), "someone's file");
  // The one extra entry is the file that was there before.
  EXPECT_EQ(names_in(folder.path()).size(), static_cast<std::size_t>(kThreads * kSaves + 1))
      << "no temporary file is left";
}

// Runs `save` in a child process as the user nobody (root may write anywhere); answers the kind
// of SaveError it met, or -1 when it saved.
int kind_as_nobody(const std::function<int()>& save) {
  const pid_t child = ::fork();
  if (child == 0) {
    // The group is given up before the user, because afterwards the process no longer has the
    // right to change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(100);
    ::_exit(save() + 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // An exit status is an unsigned byte and can't carry -1, so the child adds 1 and this takes it
  // off again: saved travels as 0, and kind k as k + 1. 101 marks a child ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) - 1 : 101;
}

TEST(SaveCapture, AReadOnlyFolderIsNotAllowed) {
  test::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "locked";
  fs::create_directories(folder);
  // The outer folder must let other users pass, so that the refusal comes from the locked folder
  // itself.
  fs::permissions(scratch.path(), fs::perms(0755));
  fs::permissions(folder, fs::perms(0555));
  const auto image = test::ui_picture(20, 20);
  auto attempt = [&] {
    auto saved = save_capture(image, folder, std::nullopt, SaveFormat::Png, Compression::Low, 1.0f, std::nullopt);
    if (saved) return -1;
    // A marker for a failure that names the wrong folder. It comes back as a number because the
    // attempt may run in a child process, whose expectations the parent wouldn't see.
    if (saved.error().folder != folder) return 50;
    return static_cast<int>(saved.error().error.kind);
  };
  // Root isn't held back by permission bits, so as root the attempt has to run as another user;
  // otherwise it can run right here.
  const int kind = ::geteuid() == 0 ? kind_as_nobody(attempt) : attempt();
  EXPECT_EQ(kind, static_cast<int>(SaveError::Kind::NotAllowed));
  EXPECT_TRUE(names_in(folder).empty());
  // The child hands back only a number, so the sentence is checked on an error built directly.
  const auto message = save_error_message(SaveError::not_allowed(folder));
  EXPECT_EQ(message, "Tessarune isn't allowed to save in " + folder.string() +
                         ". Choose another folder in Settings › Save folder.");
}

TEST(SaveCapture, AFullDiskLeavesNoFileAndSaysSo) {
  test::ScratchFolder scratch;
  const fs::path disk = scratch.path() / "disk";
  fs::create_directories(disk);
  // A tiny file system of its own gives a real disk-full error without touching the machine's
  // disk.
  if (::mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0)
    GTEST_SKIP() << "can't mount a small tmpfs here (needs root)";
  // Declared after the scratch folder and therefore destroyed before it, so the disk is unmounted
  // before the folder around it goes away. MNT_DETACH lets go of the mount point even if something
  // still uses it.
  struct Unmount {
    fs::path path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{disk};
  // Noise does not compress: the PNG is far larger than the 64 KiB disk.
  const auto image = test::photo_picture(300, 300);
  // "shots" doesn't exist yet. The folder itself fits on the disk, so the save gets as far as
  // writing the picture before space runs out.
  auto saved = save_capture(image, disk / "shots", "Full", SaveFormat::Png, Compression::Low, 1.0f,
                            std::nullopt);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().error.kind, SaveError::Kind::DiskFull);
  EXPECT_TRUE(names_in(disk / "shots").empty()) << "the partly written file is removed";
}

}  // namespace
}  // namespace tr::capture
