// The toast's preview, its drag file and the commands over them, without a display: thumbnail
// sizes and averaging, where and how drag files are written, which files a new write removes
// (never one a running drag, another application or a newer toast needs), the sweep of the
// folders of ended processes, and the command answers.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>

#include "app/app_state.h"
#include "base/process_folder.h"
#include "capture/imaging/png_encode.h"
#include "delivery/delivery_commands.h"
#include "delivery/drag_commands.h"
#include "delivery/drag_files.h"
#include "delivery/drag_thumbnail.h"
#include "delivery/last_capture.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;
using shell::Json;

// Exercises drag files at three levels: the size and averaging functions on their own, the writer
// with its pins and hand-outs, and the toast's commands on a fake app. Files are keyed by a
// generation number, and a write for a newer generation also clears older ones that nothing holds.
// The drag folder and its records belong to the process and not to one test, so the fixtures clear
// them before and after. The command tests set a capture first, then call a command by name and
// look at the answer, the shared state and the disk.
std::shared_ptr<const RgbaImage> picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  // The cast keeps the low eight bits, so byte 37 is 259 - 256 = 3. Alpha follows the same
  // pattern, so these pictures are not opaque.
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7);
  return std::make_shared<const RgbaImage>(std::move(image));
}

std::vector<std::uint8_t> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Width and height from a PNG's IHDR.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::vector<std::uint8_t>& png) {
  // PNG stores its numbers with the high byte first. Each byte is widened before the shift so that
  // the top one lands in an unsigned value, and at() throws on a file too short to hold the
  // header.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{png.at(at)} << 24 | std::uint32_t{png.at(at + 1)} << 16 |
           std::uint32_t{png.at(at + 2)} << 8 | png.at(at + 3);
  };
  // The signature takes 8 bytes and the chunk's length and type 8 more, so the width starts at 16
  // and the height at 20.
  return {be32(16), be32(20)};
}

std::vector<std::string> subfolders(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order, so the names are sorted to compare with a literal
  // list. The order is that of text: "12" comes before "9".
  std::sort(names.begin(), names.end());
  return names;
}

// Every test starts without a drag folder and leaves none behind.
class DragFiles : public ::testing::Test {
 protected:
  void SetUp() override { remove_drag_files(); }
  void TearDown() override { remove_drag_files(); }
};

TEST(ThumbnailSize, FitsInside192By144WithoutEnlargingAndKeepsEachSideAtLeastOne) {
  struct Case { std::uint32_t w, h, tw, th; };
  // The smaller of the two ratios wins: 1920 × 1080 shrinks by 0.1 to 192 × 108. For 4000 × 10 the
  // ratio 0.048 would leave a height of 0.48, which is raised to 1, and an empty picture gives 1 ×
  // 1.
  for (const Case& c : {Case{1920, 1080, 192, 108}, Case{100, 50, 100, 50}, Case{4000, 10, 192, 1},
                        Case{10, 4000, 1, 144}, Case{192, 144, 192, 144}, Case{0, 0, 1, 1}}) {
    EXPECT_EQ(thumbnail_size(c.w, c.h), std::make_pair(c.tw, c.th)) << c.w << "x" << c.h;
  }
}

TEST(ShrinkArea, EachPixelIsTheCoverageWeightedMeanOfTheSourceUnderIt) {
  // One row of three pixels into two: each target pixel covers one and a half source pixels.
  RgbaImage row{3, 1, {0, 0, 0, 255, 90, 90, 90, 255, 240, 240, 240, 255}};
  // The first target pixel takes all of 0 and half of 90: 45 / 1.5 = 30. The second takes the
  // other half of 90 and all of 240: 285 / 1.5 = 190.
  auto half = shrink_area(row, 2, 1);
  EXPECT_EQ(half.pixels, (std::vector<std::uint8_t>{30, 30, 30, 255, 190, 190, 190, 255}));
  // A 2 × 2 block into one pixel is the plain mean, alpha included.
  RgbaImage block{2, 2, {0, 0, 0, 0, 100, 0, 0, 100, 0, 200, 0, 200, 0, 0, 40, 40}};
  // Red is 100 / 4 = 25, green 200 / 4 = 50, blue 40 / 4 = 10 and alpha 340 / 4 = 85. The colours
  // are not weighted by alpha: the pixel with blue 40 counts as much as the others.
  EXPECT_EQ(shrink_area(block, 1, 1).pixels, (std::vector<std::uint8_t>{25, 50, 10, 85}));
}

TEST(DragThumbnailPng, IsAPngOfTheFittedSize) {
  auto png = drag_thumbnail_png(*picture(400, 100));
  ASSERT_TRUE(png);
  EXPECT_EQ(png_size(*png), std::make_pair(192u, 48u));
}

TEST_F(DragFiles, WritesThePictureAsPngInAPrivateFolderUnderItsGeneration) {
  auto image = picture(300, 200);
  auto record = write_drag_file(41, *image);
  ASSERT_TRUE(record) << record.error().detail;
  const fs::path path = record->file.path;
  EXPECT_EQ(record->file.toast_generation, 41u);
  EXPECT_EQ(path.parent_path().filename(), "41");
  EXPECT_TRUE(std::regex_match(path.filename().string(),
                               std::regex(R"(Tessarune \d{4}-\d\d-\d\d at \d\d\.\d\d\.\d\d\.png)")));
  // The path has three levels: the process's folder, a subfolder named after the generation, and
  // the dated file.
  const fs::path folder = path.parent_path().parent_path();
  EXPECT_EQ(folder.filename().string().rfind("tessarune-drag", 0), 0u);
  EXPECT_EQ(drag_folder_if_made(), folder);
  struct stat info {};
  ASSERT_EQ(stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits from the mode and leaves the permissions: full access for
  // the owner, none for anyone else.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The file holds the full picture, compared byte for byte, so a change of the writer's
  // compression level fails here. The record's own PNG, checked next, is the thumbnail: 300 × 200
  // times 0.64 is 192 × 128.
  EXPECT_EQ(read_all(path), *capture::encode_png(*image, capture::PngCompression::Fastest));
  EXPECT_EQ(png_size(record->png), std::make_pair(192u, 128u));

  remove_drag_files();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(drag_folder_if_made());
}

TEST_F(DragFiles, OneGenerationIsWrittenOnceAndANewOneLeavesOnlyItsOwnSubfolder) {
  auto image = picture(20, 10);
  auto first = write_drag_file(7, *image);
  auto again = write_drag_file(7, *image);
  ASSERT_TRUE(first && again);
  // The name carries the time to the second, so an equal path alone could also come from two quick
  // writes. CopiedSizeWritesOneFileAndAnswersItsSizeTwice counts the files as well.
  EXPECT_EQ(again->file.path, first->file.path);
  const fs::path folder = *drag_folder_if_made();
  std::ofstream(folder / "note.txt") << "stays";  // files that are not folders stay
  // Nothing pinned or handed out generation 7, so this write may remove its subfolder.
  auto next = write_drag_file(8, *image);
  ASSERT_TRUE(next);
  EXPECT_EQ(subfolders(folder), std::vector<std::string>{"8"});
  EXPECT_TRUE(fs::exists(folder / "note.txt"));
  // A record whose file was removed by hand is written again rather than handed out.
  fs::remove(next->file.path);
  auto rewritten = write_drag_file(8, *image);
  ASSERT_TRUE(rewritten);
  EXPECT_TRUE(fs::exists(rewritten->file.path));
}

TEST_F(DragFiles, AFileADropMayStillReadIsNotRemovedUnderIt) {
  auto image = picture(20, 10);
  auto dragged = write_drag_file(10, *image);
  ASSERT_TRUE(dragged);
  // The pin must be in place before the next write, since that write is what clears older
  // generations.
  pin_drag_generation(10);  // a drag of generation 10 is running
  auto newer = write_drag_file(11, *image);
  ASSERT_TRUE(newer);
  EXPECT_TRUE(fs::exists(dragged->file.path));
  // A late write for an older generation never removes the newer toast's file.
  auto late = write_drag_file(9, *image);
  ASSERT_TRUE(late);
  EXPECT_TRUE(fs::exists(newer->file.path));
  EXPECT_EQ(recorded_drag_png(11), newer->png);  // and does not displace its record
  // Once the pin is gone, the next write clears what is left: 9, 10 and 11 all go and only 12
  // stays.
  unpin_drag_generation(10);
  auto next = write_drag_file(12, *image);
  ASSERT_TRUE(next);
  EXPECT_EQ(subfolders(drag_folder_if_made().value()), std::vector<std::string>{"12"});
}

TEST_F(DragFiles, AFileHandedOutStaysThroughLaterCapturesUntilTheProgramEnds) {
  auto image = picture(20, 10);
  auto given = write_drag_file(30, *image);
  ASSERT_TRUE(given);
  const auto bytes = read_all(given->file.path);
  hand_out_drag_generation(30);  // dropped on another application, or opened with one
  ASSERT_TRUE(write_drag_file(31, *image));
  // Two later writes are needed to tell the cases apart: 31 was never handed out and goes when 32
  // is written, while 30 stays. Unlike a pin, a hand-out is not taken back here.
  ASSERT_TRUE(write_drag_file(32, *image));
  const fs::path folder = *drag_folder_if_made();
  EXPECT_EQ(subfolders(folder), (std::vector<std::string>{"30", "32"}));
  // Comparing the contents as well rules out a file that still exists but was emptied or
  // rewritten.
  EXPECT_EQ(read_all(given->file.path), bytes);
  remove_drag_files();  // the exit steps
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(DragFiles, TheFolderNamesThisProcessAndOnlyEndedProcessesFoldersAreSwept) {
  test::ScratchFolder tmp;
  test::ScopedEnv env;
  // The variable must be set before the write, because the folder is made by the first write and
  // SetUp has removed any earlier one.
  env.set("TMPDIR", tmp.path().string());
  auto record = write_drag_file(50, *picture(8, 8));
  ASSERT_TRUE(record);
  const fs::path mine = *drag_folder_if_made();
  EXPECT_EQ(mine.parent_path(), tmp.path());
  const auto owner = folder_owner(mine.filename().string(), "tessarune-drag");
  ASSERT_TRUE(owner) << mine;
  EXPECT_EQ(owner->pid, ::getpid());

  // The child ends at once, which gives a process id that was real and is now finished. _exit
  // skips exit handlers and the buffers copied from the parent, and waitpid then collects the
  // child so that it doesn't linger as a zombie.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  // The name follows the pattern of a real one: prefix, process id, start value and a suffix. The
  // start is borrowed from this process's own folder, so the name parses while its process id
  // belongs to an ended process.
  const fs::path left = tmp.path() / ("tessarune-drag-" + std::to_string(child) + "-" +
                                      std::to_string(owner->start) + "-5e");
  fs::create_directories(left / "3");
  // A count of 1 means that the leftover was removed and this process's own folder, in the same
  // place, was passed over.
  EXPECT_EQ(remove_leftover_drag_folders(), 1u);
  EXPECT_FALSE(fs::exists(left));
  EXPECT_TRUE(fs::exists(record->file.path));
}

// In a child process: the end is for good.
TEST(DragFilesDeathTest, AfterTheEndALateWriteMakesNoFolder) {
  // In this style the child runs the test binary afresh instead of going on from a fork. The end
  // it sets stays in that child, so later tests can still write drag files.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::ScratchFolder tmp;
  test::ScopedEnv env;
  env.set("TMPDIR", tmp.path().string());
  // The exit code tells where it failed: 2 when the first write did not work, 1 when a write after
  // the end was accepted or something was left on disk. Generation 60 is tried again because its
  // record existed before the end and must not be handed out either.
  EXPECT_EXIT(
      {
        remove_drag_files();
        auto image = picture(8, 8);
        if (!write_drag_file(60, *image)) std::_Exit(2);
        const fs::path folder = *drag_folder_if_made();
        end_drag_files();  // the exit steps
        const bool refused = !write_drag_file(61, *image) && !write_drag_file(60, *image);
        const bool gone = !fs::exists(folder) && test::names_in(tmp.path()).empty();
        std::_Exit(refused && gone ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(DragErrorMessage, WrapsTheUnderlyingText) {
  EXPECT_EQ(drag_error_message(DragError{DragError::Kind::Io, "No space left on device"}),
            "Couldn't prepare the image for dragging (No space left on device). It's still on "
            "the clipboard; paste it instead.");
}

struct Commands : test::StateFixture {
  Commands() : StateFixture(register_delivery_commands) {
    // Kept captures go to Recent captures: in a data folder of the test's own.
    env.set("XDG_DATA_HOME", data.path().string());
    // The folder outlives a test, so a file from an earlier one could otherwise pass for this
    // test's own.
    remove_drag_files();
  }
  ~Commands() { remove_drag_files(); }
  test::ScratchFolder data;
  test::ScopedEnv env;
  // Sets a capture without taking a screenshot. A second call makes a newer capture, whose drag
  // file replaces the earlier one.
  void capture(std::uint32_t w, std::uint32_t h) {
    set_last_capture(app, LastCapture{std::nullopt, picture(w, h), 1.0f});
  }
};

TEST(DragCommands, WithoutACaptureEachAnswersNothingWasCopied) {
  Commands f;
  for (const char* command : {"toast_preview", "copied_size", "drag_out"}) {
    auto answer = f.app.call(f.table, command, Json::object(), "toast");
    ASSERT_FALSE(answer) << command;
    EXPECT_EQ(answer.error(), "Nothing was copied.");
  }
}

TEST(DragCommands, PreviewAnswersTheThumbnailAndWritesTheDragFileBehindIt) {
  Commands f;
  f.capture(1920, 1080);
  auto answer = f.app.call(f.table, "toast_preview", Json::object(), "toast");
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->is_bytes);
  // 1920 × 1080 times 0.1 gives 192 × 108, so the answer is the thumbnail and not the full
  // picture.
  EXPECT_EQ(png_size(answer->bytes), std::make_pair(192u, 108u));
  // The early write lands in the slot and the kept file of the current generation.
  ASSERT_TRUE(f.app.run_posted_until([&] { return f.state->drag_slot.lock().value()->has_value(); }));
  // The first star reaches the guarded optional and the second its value. The wait above has made
  // sure that there is one.
  const DragFile slot = **f.state->drag_slot.lock().value();
  EXPECT_TRUE(fs::exists(slot.path));
  EXPECT_EQ((*f.state->kept_file.lock().value())->path, slot.path);
}

TEST(DragCommands, CopiedSizeWritesOneFileAndAnswersItsSizeTwice) {
  Commands f;
  f.capture(64, 48);
  auto first = f.app.call(f.table, "copied_size", Json::object(), "toast");
  auto second = f.app.call(f.table, "copied_size", Json::object(), "toast");
  ASSERT_TRUE(first && second);
  const fs::path path = (*f.state->drag_slot.lock().value())->path;
  EXPECT_EQ(first->json, Json(fs::file_size(path)));
  EXPECT_EQ(second->json, first->json);
  // The files are counted through the generation subfolders, so a second write under another name
  // would show even if both answers were equal.
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(*drag_folder_if_made()))
    files += entry.is_regular_file();
  EXPECT_EQ(files, 1u);
}

TEST(DragCommands, ASlotWhoseFileIsGoneIsNotHandedOut) {
  Commands f;
  f.capture(30, 30);
  auto first = prepare_drag_file(f.app);
  ASSERT_TRUE(first);
  fs::remove(first->file.path);
  auto again = prepare_drag_file(f.app);
  ASSERT_TRUE(again);
  EXPECT_TRUE(fs::exists(again->file.path));
  // The slot must follow the new file, or the next reader would get the path that was just found
  // missing.
  EXPECT_EQ((*f.state->drag_slot.lock().value())->path, again->file.path);
}

TEST(DragCommands, DragOutAfterTheToastClosedAnswersSoAndKeepsNoHold) {
  Commands f;
  f.capture(30, 30);
  // No toast window was opened in this test. The drag file is written before that is noticed,
  // which is why the slot holds a path below although the command failed.
  auto answer = f.app.call(f.table, "drag_out", Json::object(), "toast");
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "The toast has closed.");
  // The generation is not held: the next capture's write removes its file.
  const fs::path old = (*f.state->drag_slot.lock().value())->path;
  f.capture(30, 30);
  ASSERT_TRUE(prepare_drag_file(f.app));
  EXPECT_FALSE(fs::exists(old));
}

TEST(DragCommands, ADragThatCannotStartEndsAtOnceAsNotDropped) {
  Commands f;
  f.app.open_window("toast");
  f.capture(30, 30);
  auto answer = f.app.call(f.table, "drag_out", Json::object(), "toast");
  // The command itself succeeds with null. That the drag could not start without a display is told
  // by the event, so the page gets its drag-end in this case too.
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->json.is_null());
  f.app.run_posted();
  auto events = f.app.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().label, "toast");
  EXPECT_EQ(events.back().name, "toast:drag-end");
  EXPECT_EQ(events.back().text, "false");
}

TEST(DragCommands, DragEndSendsWhetherItWasDropped) {
  Commands f;
  on_drag_end(f.app, true);
  // Exactly one event is expected, with the flag sent as the text "true".
  ASSERT_EQ(f.app.events().size(), 1u);
  EXPECT_EQ(f.app.events()[0].name, "toast:drag-end");
  EXPECT_EQ(f.app.events()[0].text, "true");
}

}  // namespace
}  // namespace tr::delivery
