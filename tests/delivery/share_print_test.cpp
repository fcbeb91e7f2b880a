// Printing without a display: the print folder keeps only the newest print file, the file is
// named by the time, and `editor_print` refuses what is not PNG before anything is written.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <vector>

#include "delivery/share_commands.h"
#include "delivery/share_print.h"
#include "platform/printer.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::system_clock;

// Also the shortest input has_png_signature accepts; the test below adds a byte to it and cuts one
// off.
const std::vector<std::uint8_t> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator gives no fixed order. Sorting goes by bytes, so "Tessarune" with its
  // capital comes before "kept".
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PrintFile, SignatureIsTheEightPngBytes) {
  std::vector<std::uint8_t> png = kSignature;
  png.push_back(0);
  EXPECT_TRUE(has_png_signature(kSignature));
  // Bytes after the signature are not looked at, so a true answer does not mean the picture can be
  // decoded.
  EXPECT_TRUE(has_png_signature(png));
  EXPECT_FALSE(has_png_signature({}));
  // Seven matching bytes are too few: the length has to be checked along with the contents.
  EXPECT_FALSE(has_png_signature(std::vector<std::uint8_t>(kSignature.begin(), kSignature.end() - 1)));
  const std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 0, 0x10, 'J', 'F', 'I', 'F'};
  EXPECT_FALSE(has_png_signature(jpeg));
}

TEST(PrintFile, EachNewFileEmptiesTheFolderButKeepsSubfolders) {
  test::ScratchFolder scratch;
  const fs::path folder = scratch.path() / "data" / "print";
  // Neither data nor print exists yet. The call makes both folders but only names the file, and
  // the caller writes it.
  auto first = print_file_path_in(folder, system_clock::time_point(milliseconds(1700000000123)));
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, folder / "Tessarune 1700000000123.png");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next call.
  std::ofstream(*first) << "one";
  fs::create_directory(folder / "kept");
  std::ofstream(folder / "kept" / "inner.png") << "inner";

  // Asking for the second path is what deletes the first file, so a path is good only until the
  // next request.
  auto second = print_file_path_in(folder, system_clock::time_point(milliseconds(1700000000456)));
  ASSERT_TRUE(second) << second.error();
  std::ofstream(*second) << "two";
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{"Tessarune 1700000000456.png", "kept"}));
  EXPECT_TRUE(fs::exists(folder / "kept" / "inner.png"));
}

TEST(PrintFile, ClockBefore1970NamesTheFileZero) {
  test::ScratchFolder scratch;
  // Five seconds before the epoch would give -5000; the name uses 0 instead of a negative number.
  auto path = print_file_path_in(scratch.path(), system_clock::time_point(milliseconds(-5000)));
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(path->filename(), "Tessarune 0.png");
}

TEST(PrintFile, FolderThatCannotBeMadeFailsWithThePrepareSentence) {
  test::ScratchFolder scratch;
  // A plain file where a parent folder is needed makes creating the print folder fail.
  std::ofstream(scratch.path() / "file") << "x";
  auto path = print_file_path_in(scratch.path() / "file" / "print", system_clock::now());
  ASSERT_FALSE(path);
  EXPECT_TRUE(path.error().starts_with("Couldn't prepare the image for printing (")) << path.error();
}

TEST(PrintFile, CopiesGoIntoThePrintFolderOfTheDataFolder) {
  test::ScratchFolder scratch;
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", scratch.path().string());
  std::ofstream(scratch.path() / "capture.png") << "picture";
  auto copy = print_copy_of(scratch.path() / "capture.png");
  ASSERT_TRUE(copy) << copy.error();
  // Only the folder is compared, since the file name holds the current time.
  EXPECT_EQ(copy->parent_path(), scratch.path() / "com.dravel.tessarune" / "print");
  std::ifstream in(*copy);
  // Reading with >> stops at a blank, which is enough for the single word written above.
  std::string text;
  in >> text;
  EXPECT_EQ(text, "picture");

  // Without XDG_DATA_HOME the data folder is looked for under HOME, so both must be unset to leave
  // nowhere to print from.
  env.set("XDG_DATA_HOME", std::nullopt);
  env.set("HOME", std::nullopt);
  auto nowhere = print_copy_of(scratch.path() / "capture.png");
  ASSERT_FALSE(nowhere);
  EXPECT_TRUE(nowhere.error().starts_with("Couldn't find a folder to print from (")) << nowhere.error();
}

TEST(EditorPrint, RefusesJsonAndBytesThatAreNotPngBeforeWritingAnything) {
  test::StateFixture fixture(register_share_commands);
  test::ScratchFolder scratch;
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", scratch.path().string());

  // Arguments sent as JSON are refused with their own message, different from that for raw bytes
  // of another format.
  auto json = fixture.app.call(fixture.table, "editor_print", shell::Json::object());
  ASSERT_FALSE(json);
  EXPECT_EQ(json.error(), "expected PNG bytes");

  // No bytes at all, and the start of a GIF.
  for (const std::vector<std::uint8_t>& bytes :
       {std::vector<std::uint8_t>{}, std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}}) {
    shell::Invoke invoke;
    invoke.command = "editor_print";
    invoke.raw = true;
    invoke.bytes = bytes;
    auto answer = test::dispatch(fixture.table, fixture.app, std::move(invoke));
    // Two results in turn: that the command was dispatched at all, then what it answered.
    ASSERT_TRUE(answer);
    auto got = answer->get();
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), platform::kNotAPngPicture);
  }
  EXPECT_FALSE(fs::exists(scratch.path() / "com.dravel.tessarune" / "print"));
  // Nothing reached the main thread either, so no print was begun.
  EXPECT_EQ(fixture.app.posted_count(), 0u);
}

TEST(EditorPrint, MainThreadThatNeverAnswersEndsInTheRetrySentence) {
  test::FakeApp app;
  // The fake keeps posted tasks until the test runs them; this one never does.
  auto printed = print_on_main_thread(app, "/nonexistent.png", false, milliseconds(20));
  // The wait ends after 20 milliseconds. The path need not exist, because the task that would open
  // it never runs.
  ASSERT_FALSE(printed);
  EXPECT_EQ(printed.error(), kPrintNotStarted);
}

}  // namespace
}  // namespace tr::delivery
