// The Recent captures index: what reads (and what sets a file aside), what is written back and
// in which order, the limits, and the id and key texts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "library/history.h"
#include "support/test_support.h"

namespace tr::library {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::ScratchFolder;
using test::write_text;

// A record as the store writes it, with the id and createdAt given.
std::string record(const std::string& id, std::int64_t created_at, const std::string& extra = "") {
  // `extra` lands just before the closing brace, so it has to start with its own comma. With it a
  // caller can add an unknown member or repeat a known one.
  return "{\"id\":\"" + id + "\",\"createdAt\":" + std::to_string(created_at) +
         ",\"device\":\"Tessarune on Linux\",\"width\":10,\"height\":20,\"scale\":1.0,"
         "\"format\":\"png\",\"bytes\":5,\"key\":\"" + std::string(43, 'k') +
         "\",\"title\":\"\",\"sync\":true" + extra + "}";
}

// 22 characters is what 16 bytes take in base64url without padding: 128 bits at 6 a character,
// rounded up.
std::string id_of(char c) { return std::string(22, c); }

// Keeps the list's order and any duplicates, so comparing the result also checks the sorting.
std::vector<std::string> ids(const std::vector<Capture>& list) {
  std::vector<std::string> out;
  for (const auto& c : list) out.push_back(c.id);
  return out;
}

// One bad record costs the whole list: the good record next to it isn't returned either. The file
// is moved to index.json.bad with its bytes unchanged, so its contents can still be recovered.
TEST(HistoryIndex, AnIndexThatDoesNotReadIsSetAsideWhole) {
  const std::string good = record(id_of('A'), 1);
  struct Case {
    std::string name, text;
  };
  // Each replace changes the first match only, so the searched text must not occur earlier in the
  // record: ":1," first matches at createdAt, and "1.0" only at scale. 4294967296 is 2^32, one
  // more than 32 bits can hold. The empty file is set aside too, unlike an index that doesn't
  // exist.
  const std::vector<Case> cases = {
      {"a record without sync",
       "[" + good + ",{\"id\":\"" + id_of('B') +
           "\",\"createdAt\":1,\"device\":\"d\",\"width\":1,\"height\":1,\"scale\":1,"
           "\"format\":\"png\",\"bytes\":1,\"key\":\"k\",\"title\":\"\"}]"},
      {"a record without id", "[{\"createdAt\":1,\"device\":\"d\",\"width\":1,\"height\":1,"
                              "\"scale\":1,\"format\":\"png\",\"bytes\":1,\"key\":\"k\","
                              "\"sync\":true}]"},
      {"a repeated member", "[" + record(id_of('A'), 1, ",\"bytes\":7") + "]"},
      {"a repeated unknown member", "[" + record(id_of('A'), 1, ",\"x\":1,\"x\":2") + "]"},
      {"a negative width", "[" + std::string(good).replace(good.find("\"width\":10"), 10,
                                                           "\"width\":-1") + "]"},
      {"a width past 32 bits", "[" + std::string(good).replace(good.find("\"width\":10"), 10,
                                                               "\"width\":4294967296") + "]"},
      {"a fractional createdAt", "[" + record(id_of('A'), 1).replace(
                                           record(id_of('A'), 1).find(":1,"), 3, ":1.5,") + "]"},
      {"a text scale", "[" + std::string(good).replace(good.find("1.0"), 3, "\"1\"") + "]"},
      {"a string sync", "[" + std::string(good).replace(good.find("true"), 4, "\"yes\"") + "]"},
      {"characters after the array", "[" + good + "] x"},
      {"an object, not an array", good},
      {"cut short", "[" + good},
      {"empty", ""},
  };
  for (const auto& c : cases) {
    // A folder of its own for each case, so an index.json.bad left by an earlier one can't satisfy
    // the checks.
    ScratchFolder folder;
    write_text(folder.path() / "index.json", c.text);
    EXPECT_TRUE(load_history_index(folder.path()).empty()) << c.name;
    EXPECT_FALSE(fs::exists(folder.path() / "index.json")) << c.name;
    EXPECT_EQ(read_text(folder.path() / "index.json.bad"), c.text) << c.name;
  }
}

// title and editedAt may be missing, and a scale may be written as a whole number. Comparing the
// text afterwards shows that loading doesn't rewrite the file in its own format.
TEST(HistoryIndex, WhatReadsStaysWhereItIs) {
  struct Case {
    std::string name, text;
    std::size_t count;
  };
  const std::vector<Case> cases = {
      {"leading and trailing whitespace", " \n\t[" + record(id_of('A'), 1) + "]\n ", 1},
      {"no title, no editedAt",
       "[{\"id\":\"" + id_of('A') + "\",\"createdAt\":1,\"device\":\"d\",\"width\":1,"
       "\"height\":1,\"scale\":2,\"format\":\"png\",\"bytes\":1,\"key\":\"k\",\"sync\":false}]",
       1},
      {"an empty list", "[]", 0},
  };
  for (const auto& c : cases) {
    ScratchFolder folder;
    write_text(folder.path() / "index.json", c.text);
    EXPECT_EQ(load_history_index(folder.path()).size(), c.count) << c.name;
    EXPECT_EQ(read_text(folder.path() / "index.json"), c.text) << c.name;
    EXPECT_FALSE(fs::exists(folder.path() / "index.json.bad")) << c.name;
  }
  ScratchFolder empty;  // no index at all: an empty list, nothing set aside
  EXPECT_TRUE(load_history_index(empty.path()).empty());
  EXPECT_TRUE(test::names_in(empty.path()).empty());
}

TEST(HistoryIndex, UnknownMembersAndEditedAtGoBackInTheirPlaces) {
  // Unknown members before, between and after the known ones, written back after `sync` in
  // byte order of their names ("A" < "_" < "a" < "z"); editedAt between createdAt and device.
  const std::string text =
      "[{\"zeta\":1,\"id\":\"" + id_of('A') + "\",\"alpha\":\"s\",\"createdAt\":20,"
      "\"device\":\"Tessarune on Windows\",\"Alpha\":{\"b\":[1,2.5,null]},\"width\":3,"
      "\"height\":4,\"scale\":1.25,\"format\":\"png\",\"bytes\":9,\"key\":\"K\",\"sync\":true,"
      "\"_x\":null,\"editedAt\":30},"
      "{\"id\":\"" + id_of('B') + "\",\"createdAt\":10,\"device\":\"d\",\"width\":1,"
      "\"height\":2,\"scale\":1,\"format\":\"png\",\"bytes\":1,\"key\":\"k\","
      "\"title\":\"T \\\"q\\\"\",\"sync\":false}]";
  // Parsed straight from the text, with no folder involved, so a failure here is reported as an
  // error and no file is moved.
  const auto list = parse_history_index(text);
  ASSERT_TRUE(list) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0].edited_at, 30);
  // Missing is kept apart from zero: this record has no editedAt, and none is written for it
  // below.
  EXPECT_FALSE((*list)[1].edited_at);
  EXPECT_EQ((*list)[0].title, "");
  EXPECT_FLOAT_EQ((*list)[0].scale, 1.25f);
  // Writing also normalises: the known members go into a fixed order whatever order they were read
  // in, a missing title is written as an empty one, and scale 1 becomes 1.0. The nested value of
  // an unknown member goes back whole.
  EXPECT_EQ(history_index_text(*list),
            "[{\"id\":\"" + id_of('A') + "\",\"createdAt\":20,\"editedAt\":30,"
            "\"device\":\"Tessarune on Windows\",\"width\":3,\"height\":4,\"scale\":1.25,"
            "\"format\":\"png\",\"bytes\":9,\"key\":\"K\",\"title\":\"\",\"sync\":true,"
            "\"Alpha\":{\"b\":[1,2.5,null]},\"_x\":null,\"alpha\":\"s\",\"zeta\":1},"
            "{\"id\":\"" + id_of('B') + "\",\"createdAt\":10,\"device\":\"d\",\"width\":1,"
            "\"height\":2,\"scale\":1.0,\"format\":\"png\",\"bytes\":1,\"key\":\"k\","
            "\"title\":\"T \\\"q\\\"\",\"sync\":false}]");
  // What is written reads back the same.
  const auto again = parse_history_index(history_index_text(*list));
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *list);
}

// The text has to come from the float itself. Widened to a double first, 1.1f would be written as
// something like 1.10000002. Whole numbers keep a ".0".
TEST(HistoryIndex, ScalesAreWrittenAsTheShortestFloatText) {
  const std::vector<std::pair<float, std::string>> cases = {
      {1.0f, "1.0"}, {1.5f, "1.5"}, {1.1f, "1.1"}, {2.0f, "2.0"}, {0.75f, "0.75"}};
  for (const auto& [scale, text] : cases) {
    Capture c;
    c.id = id_of('A');
    c.scale = scale;
    const std::string written = history_index_text({c});
    // The commas on both sides make the search match the whole number, so "1.1" isn't found at the
    // start of a longer one.
    EXPECT_NE(written.find(",\"scale\":" + text + ","), std::string::npos) << written;
    auto back = parse_history_index(written);
    ASSERT_TRUE(back);
    // Compared exactly: the shortest text must still read back as the very same float.
    EXPECT_EQ((*back)[0].scale, scale);
  }
}

// An invalid id drops only its own record, unlike the faults that set the whole file aside. Left
// out here are ids of 15 and 44 characters and one of 22 with a "+". The rest are listed newest
// first: b9 and d9 share time 9 and stay in file order, then e7 at 7, then a5 and c5 at 5.
TEST(HistoryIndex, InvalidIdsAreLeftOutAndEqualTimesKeepTheirOrder) {
  ScratchFolder folder;
  write_text(folder.path() / "index.json",
             "[" + record("a5aaaaaaaaaaaaaaaaaaaa", 5) + "," + record("AAAAAAAAAAAAAAA", 9) + "," +
                 record("b9bbbbbbbbbbbbbbbbbbbb", 9) + "," + record("AAAAAAAAAAAAAAAAAAAA+B", 9) +
                 "," + record("c5cccccccccccccccccccc", 5) + "," + record(std::string(44, 'D'), 9) +
                 "," + record("d9dddddddddddddddddddd", 9) + "," +
                 record("e7eeeeeeeeeeeeeeeeeeee", 7) + "]");
  const auto list = load_history_index(folder.path());
  EXPECT_EQ(ids(list), (std::vector<std::string>{"b9bbbbbbbbbbbbbbbbbbbb", "d9dddddddddddddddddddd",
                                                 "e7eeeeeeeeeeeeeeeeeeee", "a5aaaaaaaaaaaaaaaaaaaa",
                                                 "c5cccccccccccccccccccc"}));
  // The next saved index holds only what was listed.
  ASSERT_TRUE(save_history_index(folder.path(), list));
  EXPECT_EQ(ids(load_history_index(folder.path())), ids(list));
  const std::string saved = read_text(folder.path() / "index.json");
  // The closing quote ties the search to the end of an id, where the 15-character one would show.
  EXPECT_EQ(saved.find("AAAAAAAAAAAAAAA\""), std::string::npos);
  EXPECT_EQ(saved.find('+'), std::string::npos);
  // The device name holds spaces of its own, so only a space after a comma or colon counts as
  // loose.
  for (const char* loose : {", ", ": ", "\n"})  // compact
    EXPECT_EQ(saved.find(loose), std::string::npos) << saved;
}

// Sets or clears the immutable flag; false where the file system or the user can't.
bool set_immutable(const fs::path& path, bool on) {
  // Reading is enough: the flags are changed by ioctl, not by writing to the file.
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The flags read above are changed in one bit only, since setting them replaces the whole set.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
}

// An immutable file can't be replaced by a rename, while its folder still accepts new files. So
// the save can write its new text and fails only when moving it into place.
TEST(HistoryIndex, AFailedMoveLeavesThePreviousIndex) {
  ScratchFolder folder;
  const fs::path index = folder.path() / "index.json";
  const std::string before = "[" + record(id_of('A'), 1) + "]";
  write_text(index, before);
  // Setting the flag needs a privilege that ordinary users lack and a file system that supports
  // it.
  if (!set_immutable(index, true)) GTEST_SKIP() << "no immutable files here";
  Capture c;
  c.id = id_of('B');
  auto saved = save_history_index(folder.path(), {c});
  // Cleared before any check, because a failed ASSERT returns at once and the scratch folder
  // couldn't delete an immutable file.
  set_immutable(index, false);
  ASSERT_FALSE(saved);
  EXPECT_EQ(saved.error().kind, HistoryError::Kind::Io);
  EXPECT_EQ(read_text(index), before);
  // Nothing but the index remains, so the failed save removed whatever it had written beside it.
  EXPECT_EQ(test::names_in(folder.path()), (std::set<std::string>{"index.json"}));
}

// The position gives the id, and the list is taken as newest first: id0 is the newest, the highest
// number the oldest.
std::vector<Capture> sized(const std::vector<std::uint64_t>& bytes) {
  std::vector<Capture> list;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    Capture c;
    c.id = "id" + std::to_string(i);
    c.bytes = bytes[i];
    list.push_back(c);
  }
  return list;
}

// At most 200 captures and 524288000 bytes (twice kHalf) are kept, the limit itself included. The
// newest stays even when it is over the limit alone. The first capture past a limit takes all
// older ones with it: after 300000000 twice, the two 1-byte captures go as well, though they would
// fit beside the newest. Sums must not wrap: kMax + 1 would become 0 and seem to fit.
TEST(HistoryOverflow, DropsByCountAndBySizeButNeverTheNewest) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  constexpr std::uint64_t kHalf = 262144000;
  struct Case {
    std::string name;
    std::vector<std::uint64_t> bytes;
    std::vector<std::string> dropped;
  };
  std::vector<std::uint64_t> count_201(201, 1);
  const std::vector<Case> cases = {
      {"empty", {}, {}},
      {"200 small", std::vector<std::uint64_t>(200, 1), {}},
      {"201 small: the oldest", count_201, {"id200"}},
      {"exactly the byte limit", {kHalf, kHalf}, {}},
      {"one byte past it", {kHalf, kHalf, 1}, {"id2"}},
      {"a huge newest is kept", {600000000}, {}},
      {"a huge second is dropped", {1, 600000000}, {"id1"}},
      {"once past, smaller ones go too", {300000000, 300000000, 1, 1}, {"id1", "id2", "id3"}},
      {"sums saturate", {kMax, kMax, 1}, {"id1", "id2"}},
      {"a huge newest drops the rest", {kMax, 1}, {"id1"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(history_overflow(sized(c.bytes)), c.dropped) << c.name;
}

// The ids to remove may come in any order, and one that isn't in the list is ignored.
TEST(HistoryOverflow, RemovingKeepsTheOrderOfTheRest) {
  auto list = sized({1, 2, 3, 4, 5});
  remove_from_index(list, {"id3", "id0", "missing"});
  EXPECT_EQ(ids(list), (std::vector<std::string>{"id1", "id2", "id4"}));
}

// The lengths cover each remainder of three bytes, where padding would otherwise appear. 0xfb 0xff
// splits into 62, 63 and 60, giving "-", "_" and "8", so it also covers the two characters in
// which this alphabet differs from plain base64.
TEST(HistoryIds, Base64UrlWithoutPadding) {
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases = {
      {{}, ""},
      {{'f'}, "Zg"},
      {{'f', 'o'}, "Zm8"},
      {{'f', 'o', 'o'}, "Zm9v"},
      {{'f', 'o', 'o', 'b'}, "Zm9vYg"},
      {{0xfb, 0xff}, "-_8"},
      {{0xff, 0xff, 0xff}, "____"},
      {{0x00, 0x00, 0x00}, "AAAA"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(base64url_encode(bytes), text);
}

TEST(HistoryIds, RandomIdsAndKeysHaveTheirLengthsAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    auto id = random_vec(16);
    auto key = random_vec(32);
    // Random bytes can fail to come, so both results are checked before they are read.
    ASSERT_TRUE(id && key);
    const std::string id_text = base64url_encode(*id), key_text = base64url_encode(*key);
    EXPECT_EQ(id_text.size(), 22u);
    // 32 bytes are 256 bits, which take 43 characters at 6 bits each.
    EXPECT_EQ(key_text.size(), 43u);
    EXPECT_TRUE(valid_capture_id(id_text)) << id_text;
    EXPECT_TRUE(seen.insert(id_text).second);
  }
}

TEST(HistoryPaths, OnlyValidIdsNameFilesInTheirFolders) {
  const fs::path folder = "/data/history";
  EXPECT_EQ(history_image_path(folder, id_of('A')), folder / "images" / (id_of('A') + ".png"));
  EXPECT_EQ(history_thumb_path(folder, id_of('A')), folder / "thumbs" / (id_of('A') + ".webp"));
  // This text has 22 characters, the same as a real id, so it is refused for its dots and slashes
  // and not for its length. Without that check it would name a file outside the folder.
  EXPECT_FALSE(history_thumb_path(folder, "../../../../etc/passwd"));
  EXPECT_FALSE(history_image_path(folder, "AAAAAAAAAAAAAAA"));
}

// Io puts the system's message in brackets as it stands, with any brackets of its own, hence the
// two closing ones in a row.
TEST(HistoryErrors, EachCaseHasItsSentence) {
  using Kind = HistoryError::Kind;
  EXPECT_EQ(history_error_text({Kind::Io, "No space left on device (os error 28)"}),
            "Couldn't keep the screenshot in Recent captures (No space left on device (os error "
            "28)).");
  EXPECT_EQ(history_error_text({Kind::NotKept, ""}),
            "Couldn't keep the screenshot in Recent captures.");
  EXPECT_EQ(history_error_text({Kind::Gone, ""}),
            "That screenshot isn't in Recent captures anymore. It may have been cleared.");
}

}  // namespace
}  // namespace tr::library
