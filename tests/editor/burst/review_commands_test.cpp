// The review page's commands over the fake shell and a stored burst of real frame files: the
// BurstInfo answer and its key order, thumbnails from memory, frame files, the index rules and
// the burst gone, close_burst through the guard, and the save commands' SavedTo answers.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "editor/burst/burst_controls.h"
#include "editor/burst/burst_save.h"
#include "editor/burst/review_window.h"
#include "platform/home_relative_folder.h"
#include "review_fixture.h"

namespace tr::editor::burst {
namespace {

namespace fs = std::filesystem;

std::string text_of(const Result<shell::Answer>& answer) {
  if (!answer) return "failed: " + answer.error();
  if (answer->is_bytes) return "bytes";
  return answer->json_text.empty() ? answer->json.dump() : answer->json_text;
}

shell::Json at(std::size_t index) { return shell::Json{{"index", index}}; }

TEST(BurstReviewCommands, InfoAnswersCountSizeTimesAndFolderInThatOrder) {
  ReviewFixture f;
  f.store(3);
  const std::string folder = platform::home_relative_folder(f.shots);
  EXPECT_EQ(text_of(f.app.call(f.table, "burst_info", {}, "burst-review")),
            R"({"count":3,"width":640,"height":480,"times":[0,500,1000],"folder":")" + folder + R"("})");
}

TEST(BurstReviewCommands, EveryFrameCommandRefusesAMissingBurstAndAnIndexPastTheEnd) {
  const std::string gone = std::string("failed: ") + kFramesGone;
  ReviewFixture f;
  // Before any burst is stored, then at the frame count of a stored one.
  EXPECT_EQ(text_of(f.app.call(f.table, "burst_info")), gone);
  f.store(3);
  for (const char* command : {"burst_thumb", "burst_frame", "burst_copy"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(text_of(f.app.call(f.table, command, at(3))), gone);
  }
  close_burst_review(f.app, *f.bursting);
  for (const char* command : {"burst_thumb", "burst_frame", "burst_copy"}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(text_of(f.app.call(f.table, command, at(0))), gone);
  }
  EXPECT_EQ(text_of(f.app.call(f.table, "burst_info")), gone);
}

TEST(BurstReviewCommands, ThumbnailsComeFromMemoryAndFramesFromTheirFiles) {
  ReviewFixture f;
  const fs::path frames = f.store(3);
  auto thumb = f.app.call(f.table, "burst_thumb", at(2));
  ASSERT_TRUE(thumb && thumb->is_bytes);
  EXPECT_EQ(thumb->bytes, (shell::Bytes{2, 2}));
  auto frame = f.app.call(f.table, "burst_frame", at(1));
  ASSERT_TRUE(frame && frame->is_bytes);
  EXPECT_EQ(std::string(frame->bytes.begin(), frame->bytes.end()), "frame 1");

  // A frame file that went or never held a picture is a frame that's gone.
  fs::remove(frames / "002.png");
  EXPECT_EQ(text_of(f.app.call(f.table, "burst_frame", at(1))), std::string("failed: ") + kFramesGone);
  EXPECT_EQ(text_of(f.app.call(f.table, "burst_copy", at(0))), std::string("failed: ") + kFramesGone);
  // The thumbnail is still there: it never was a file.
  EXPECT_TRUE(f.app.call(f.table, "burst_thumb", at(1)));
}

TEST(BurstReviewCommands, AMalformedIndexFailsBeforeAnythingIsRead) {
  ReviewFixture f;
  f.store(1);
  for (const shell::Json& args : {shell::Json::object(), shell::Json{{"index", -1}}, shell::Json{{"index", "0"}}}) {
    SCOPED_TRACE(args.dump());
    auto answer = f.app.call(f.table, "burst_thumb", args);
    ASSERT_FALSE(answer);
    EXPECT_NE(answer.error(), kFramesGone);
  }
}

TEST(BurstReviewCommands, CloseBurstGoesThroughTheGuard) {
  ReviewFixture f;
  f.store(2);
  // Without a window: nothing happens, and the answer is null.
  EXPECT_EQ(text_of(f.app.call(f.table, "close_burst", {}, "burst-review")), "null");
  EXPECT_TRUE(f.stored());
  // Once saved, the window closes at once and the burst goes.
  f.store(2, "1-1", f.shots / "saved");
  ASSERT_TRUE(build_burst_review(f.app, *f.bursting));
  EXPECT_EQ(text_of(f.app.call(f.table, "close_burst", {}, "burst-review")), "null");
  EXPECT_EQ(f.app.test_window(kBurstReviewLabel), nullptr);
  EXPECT_FALSE(f.stored());
}

TEST(BurstReviewCommands, SaveCommandsAnswerWhereTheFramesWent) {
  ReviewFixture f;
  f.store(3);
  auto saved = f.app.call(f.table, "burst_save", {{"indices", {2, 0}}});
  ASSERT_TRUE(saved) << saved.error();
  const auto json = nlohmann::ordered_json::parse(saved->json_text);
  std::vector<std::string> keys;
  for (const auto& item : json.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"path", "folder"}));
  const fs::path folder = json["path"].get<std::string>();
  EXPECT_EQ(folder.parent_path(), f.shots);
  EXPECT_EQ(json["folder"], platform::home_relative_folder(folder));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator{}), 2);
  // The save is remembered: the burst now closes without asking.
  EXPECT_EQ(f.bursting->stored.lock().value()->value().saved_to, folder);

  EXPECT_FALSE(f.app.call(f.table, "burst_save_gif", {{"indices", "all"}}));
}

}  // namespace
}  // namespace tr::editor::burst
