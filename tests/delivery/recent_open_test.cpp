// Reopening a recent capture without a display: the lookup by id in a Recent captures folder
// (only ids of the expected form ever name a file), when the tray item does nothing, what a
// capture that is gone reports, and which kept files go to Recent captures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "app/app_state.h"
#include "delivery/drag_thumbnail.h"
#include "delivery/keep_capture.h"
#include "delivery/last_capture.h"
#include "delivery/recent_open.h"
#include "library/history.h"
#include "support/fake_app.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;

// Checks the way from a capture's id to its picture, and what opening or keeping one does to the
// app's shared state. History builds a real folder with an index and PNG files, and Fixture gives
// a fake app whose state the tests read directly. Opening goes through the index and then the
// image file, and a refusal must leave the toast's generation and the kept file as they were.
// Keeping compares generations to decide whether a file becomes the kept one and whether it also
// fills the drag slot.
constexpr const char* kGone =
    "That screenshot isn't in Recent captures anymore. It may have been cleared.";
constexpr const char* kNotKept = "The last screenshot isn't kept anymore. Take a new one.";
constexpr const char* kId = "AAAAAAAAAAAAAAAAAAAAAA";  // 22 characters, as the store makes them

RgbaImage picture(std::uint32_t w, std::uint32_t h) {
  RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 5);
  return image;
}

// A Recent captures folder in a data folder of its own (XDG_DATA_HOME points at it).
struct History {
  fs::path data;
  fs::path folder;
  History() {
    char pattern[] = "/tmp/tessarune-recent-XXXXXX";
    data = ::mkdtemp(pattern);
    folder = data / "com.dravel.tessarune" / "history";
    // The images folder is made at once, but no index is: a test that wants one calls index()
    // itself, and its absence is a case of its own.
    fs::create_directories(folder / "images");
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  }
  ~History() {
    std::error_code ignored;
    fs::remove_all(data, ignored);
  }
  // Opening the stream empties an existing file, so each call replaces the whole index.
  void index(const std::string& json) const { std::ofstream(folder / "index.json") << json; }
  void image(const fs::path& path, const RgbaImage& image) const {
    auto png = png_bytes(image);
    // A failed assertion here leaves this helper only. The calling test goes on and fails later
    // for want of the file.
    ASSERT_TRUE(png);
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  }
};

std::string record(const std::string& id, double scale) {
  // The id goes in unescaped, so it must hold nothing that JSON would need escaped. to_string
  // writes six decimals, so 1.5 becomes 1.500000. Width and height are 1 whatever the picture's
  // real size.
  return "{\"id\":\"" + id + "\",\"createdAt\":1,\"device\":\"d\",\"width\":1,\"height\":1,\"scale\":" +
         std::to_string(scale) + ",\"format\":\"png\",\"bytes\":1,\"key\":\"k\",\"title\":\"\",\"sync\":true}";
}

TEST(CaptureIds, OnlyTheExpectedFormNamesAFile) {
  const fs::path folder = "/data/history";
  // Lengths 16 and 43 pass while 15 and 44 fail, and letters, digits, - and _ are accepted. The
  // last case gives its length explicitly to keep the zero byte in the string. Without that it
  // would end at the run of A's, which is a valid id by itself.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"AAAAAAAAAAAAAAAA", true},                              // 16
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_01234", true},   // 43
      {"AAAAAAAAAAAAAAA", false},                              // 15
      {"abcdefghijklmnopqrstuvwxyzABCDEFGHIJ-_012345", false}, // 44
      {"../../../../../../etc/passwd", false},
      {"AAAAAAAAAAAAAAAAAAAA/..", false},
      {"AAAAAAAAAAAAAAAAAAAA+B", false},
      {"AAAAAAAAAAAAAAAAAAAA B", false},
      {"AAAAAAAAAAAAAAAAAAAA.B", false},
      {std::string("AAAAAAAAAAAAAAAAAAAA\0B", 22), false},
  };
  for (const auto& [id, valid] : cases) {
    EXPECT_EQ(library::valid_capture_id(id), valid) << id;
    // A refused id gives no path at all, so a caller can't open a file by mistake after skipping
    // the check.
    const auto path = library::history_image_path(folder, id);
    EXPECT_EQ(path.has_value(), valid) << id;
    if (path) {
      EXPECT_EQ(*path, folder / "images" / (id + ".png"));
    }
  }
}

TEST(RecentCaptureImage, FindsTheCaptureByIdWithItsScale) {
  History h;
  const auto original = picture(30, 20);
  h.image(h.folder / "images" / (std::string(kId) + ".png"), original);
  // The wanted record comes second, so a lookup that took the first entry would answer scale 1
  // instead of 1.5.
  h.index("[" + record("BBBBBBBBBBBBBBBBBBBBBB", 1) + "," + record(kId, 1.5) + "]");
  auto found = recent_capture_image(h.folder, kId);
  ASSERT_TRUE(found) << found.error();
  // The index says 1 × 1 for this capture, so the 30 × 20 must come from the decoded file.
  EXPECT_EQ(found->image.width, 30u);
  EXPECT_EQ(found->image.pixels, original.pixels);
  EXPECT_FLOAT_EQ(found->scale, 1.5f);
}

TEST(RecentCaptureImage, AnswersWhyACaptureCanNotBeOpened) {
  History h;
  h.image(h.folder / "images" / (std::string(kId) + ".png"), picture(4, 4));
  std::ofstream(h.folder / "images" / "CCCCCCCCCCCCCCCCCCCCCC.png") << "not a picture";
  // A file an id that is not of the expected form would lead to.
  h.image(h.data / "outside.png", picture(4, 4));
  struct Case {
    std::string name, index, id, answer;
  };
  // The answers fall into two groups: an id that can't be found, or has no file, is gone, while a
  // file that is there but can't be decoded isn't kept anymore.
  const std::vector<Case> cases = {
      {"no index", "", kId, kGone},
      {"unreadable index", "{not json", kId, kGone},
      {"id not in the index", "[" + record(kId, 1) + "]", "DDDDDDDDDDDDDDDDDDDDDD", kGone},
      {"image file missing", "[" + record("EEEEEEEEEEEEEEEEEEEEEE", 1) + "]",
       "EEEEEEEEEEEEEEEEEEEEEE", kGone},
      {"id leading out of the folder", "[" + record("../../outside", 1) + "]", "../../outside",
       kGone},
      {"image file broken", "[" + record("CCCCCCCCCCCCCCCCCCCCCC", 1) + "]",
       "CCCCCCCCCCCCCCCCCCCCCC", kNotKept},
  };
  for (const auto& c : cases) {
    std::error_code ignored;
    // The cases share one folder, so the index of the case before is removed first. An error is
    // ignored because the first case has none to remove.
    fs::remove(h.folder / "index.json", ignored);
    // An empty text stands for no index file, not for an empty one.
    if (!c.index.empty()) h.index(c.index);
    auto answer = recent_capture_image(h.folder, c.id);
    ASSERT_FALSE(answer) << c.name;
    EXPECT_EQ(answer.error(), c.answer) << c.name;
  }
}

struct Fixture {
  test::FakeApp app;
  std::shared_ptr<app::AppState> state = std::make_shared<app::AppState>();
  // The app and the test share one state object, so what the code under test changes can be read
  // here without asking the app.
  Fixture() { app::manage_app_state(app, state); }
};

TEST(OpenRecentInToast, DoesNothingWhileAWindowOfTheProgramIsVisible) {
  History h;
  h.image(h.folder / "images" / (std::string(kId) + ".png"), picture(4, 4));
  // The capture is listed and its file exists, so the visible settings window is the one thing
  // that can stop the opening.
  h.index("[" + record(kId, 2) + "]");
  Fixture f;
  f.app.open_window("overlay", false);
  f.app.open_window("settings", true);
  const auto generation = f.state->toast_generation.load();
  open_recent_in_toast(f.app, kId);
  EXPECT_EQ(f.state->toast_generation.load(), generation);
  EXPECT_FALSE(**f.state->kept_file.lock());
  // Nothing is posted either: this case ends silently, without the message box that a missing
  // capture gets.
  EXPECT_EQ(f.app.posted_count(), 0u);
}

TEST(OpenRecentInToast, ACaptureThatIsGoneLeavesTheToastAlone) {
  History h;
  h.index("[]");
  Fixture f;
  f.app.open_window("overlay", false);  // hidden: does not count
  const auto generation = f.state->toast_generation.load();
  open_recent_in_toast(f.app, kId);
  EXPECT_EQ(f.state->toast_generation.load(), generation);
  EXPECT_FALSE(**f.state->kept_file.lock());
  EXPECT_GE(f.app.posted_count(), 1u);  // the message box, shown on the main thread
  f.app.run_posted();                    // without a display it is only logged
  // No window was built, so the failure didn't bring up a toast of its own.
  EXPECT_TRUE(f.app.built().empty());
}

TEST(KeepCaptureFile, KeepsTheFileOnlyForTheCurrentCapture) {
  Fixture f;
  auto image = std::make_shared<const RgbaImage>(picture(2, 2));
  set_last_capture(f.app, LastCapture{std::nullopt, image, 1.25f});
  // The generation is read after the capture is set, so that g is the one this capture belongs to.
  const auto g = f.state->toast_generation.load();

  keep_capture_file(f.app, DragFile{"/tmp/old.png", g - 1});  // an older capture's file
  // The kept entry exists already, made with the capture, but has no path until a file of its own
  // generation arrives.
  EXPECT_FALSE((**f.state->kept_file.lock())->path);
  EXPECT_FALSE(**f.state->drag_slot.lock());

  keep_capture_file(f.app, DragFile{"/tmp/now.png", g});
  const auto kept = **f.state->kept_file.lock();
  ASSERT_TRUE(kept && kept->path);
  EXPECT_EQ(*kept->path, fs::path("/tmp/now.png"));
  EXPECT_FLOAT_EQ(kept->scale, 1.25f);
  ASSERT_TRUE(**f.state->drag_slot.lock());
  EXPECT_EQ((**f.state->drag_slot.lock())->path, fs::path("/tmp/now.png"));

  // The toast closed meanwhile: the file is still the kept one, but no drag slot is filled.
  **f.state->drag_slot.lock() = std::nullopt;
  // Raising the generation stands for the closing. The file still carries g, which matches the
  // kept capture but no longer the toast. The slot was emptied just before so that an old value
  // can't pass for a new one.
  ++f.state->toast_generation;
  keep_capture_file(f.app, DragFile{"/tmp/again.png", g});
  EXPECT_EQ(*(**f.state->kept_file.lock())->path, fs::path("/tmp/again.png"));
  EXPECT_FALSE(**f.state->drag_slot.lock());
}

TEST(KeepCaptureFile, AReopenedCaptureDoesNotGoToRecentCapturesAgain) {
  // The accessor returns a reference to a value shared by the whole process, so it has to be put
  // back before the test ends.
  reopened_generation() = 7;
  EXPECT_FALSE(belongs_in_recent_captures(7));
  EXPECT_TRUE(belongs_in_recent_captures(8));
  reopened_generation() = 0;
  // Zero means that nothing was reopened. Generation 0 equals that value and still belongs in
  // Recent captures, so a plain comparison of the two numbers would not do.
  EXPECT_TRUE(belongs_in_recent_captures(0));
}

}  // namespace
}  // namespace tr::delivery
