// timings.json: reading every accepted form, setting a damaged file aside, keeping the last 50
// samples of each series, and keeping every sample when several are recorded at once.
#include <gtest/gtest.h>

#include <thread>

#include "capture/saving/timings.h"
#include "support/test_support.h"

namespace tr::capture {
namespace {

namespace fs = std::filesystem;

TEST(ParseTimings, AcceptsTheObjectAndArrayForms) {
  struct Case {
    const char* text;
    Timings timings;
  };
  // Expected values list shortcut_to_screen first, then selection_to_clipboard. The array form
  // goes by position, so [[5],[6,7]] gives {5} and {6, 7}, and a series that is absent comes back
  // empty. The repeated "a" is accepted because it sits inside the value of an unknown key.
  const Case cases[] = {
      {R"({"shortcutToScreen":[1,2],"selectionToClipboard":[3]})", {{1, 2}, {3}}},
      {R"({"selectionToClipboard":[40]})", {{}, {40}}},
      {R"({"shortcutToScreen":[4294967295],"other":{"a":1,"a":2}})", {{4294967295u}, {}}},
      {R"({})", {}},
      {R"([])", {}},
      {R"([[5]])", {{5}, {}}},
      {R"([[5],[6,7]])", {{5}, {6, 7}}},
      {" \n{\"shortcutToScreen\": [ 9 ]}\n", {{9}, {}}},
  };
  for (const auto& c : cases) {
    auto parsed = parse_timings(c.text);
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(*parsed, c.timings) << c.text;
  }
}

// Refusal covers the whole text, even when one series in it is good. [1,2] fails because its
// elements must themselves be arrays, and 4294967296 is one more than 32 unsigned bits hold. A
// repeated top-level name is refused even when the name is unknown, as with "x" in the last text.
TEST(ParseTimings, RefusesEverythingElse) {
  for (const char* text :
       {"", "not json", "[1,2]", "[[1],[2],[3]]", "null", "42", R"({"shortcutToScreen":[-1]})",
        R"({"shortcutToScreen":[1.5]})", R"({"shortcutToScreen":[4294967296]})",
        R"({"shortcutToScreen":null})", R"({"shortcutToScreen":"5"})",
        R"({"shortcutToScreen":[1],"shortcutToScreen":[2]})", R"({"shortcutToScreen":[1]} x)",
        R"({"selectionToClipboard":[1],"x":1,"x":2})"})
    EXPECT_FALSE(parse_timings(text)) << text;
}

TEST(WriteTimings, IsCompactInTheFixedOrder) {
  EXPECT_EQ(write_timings({{12, 7}, {}}), R"({"shortcutToScreen":[12,7],"selectionToClipboard":[]})");
}

TEST(TimingMs, CountsWholeMillisecondsUpToTheLargestValue) {
  using namespace std::chrono;
  // 1999 microseconds are 1.999 ms; the fraction is cut off, not rounded up to 2.
  EXPECT_EQ(timing_ms(microseconds(1999)), 1u);
  EXPECT_EQ(timing_ms(seconds(2) + milliseconds(5)), 2005u);
  // 24 * 60 hours are 60 days, or 5184000000 ms, which is beyond 32 bits, so the result stops at
  // 4294967295 instead of wrapping round.
  EXPECT_EQ(timing_ms(hours(24 * 60)), 4294967295u);
}

TEST(RecordTiming, KeepsTheLast50SamplesOfASeries) {
  test::ScratchFolder folder;
  // Nothing has created "deep" yet, so the first recording has to make the folder as well as the
  // file.
  const fs::path path = folder.path() / "deep" / "timings.json";
  // With 51 samples for 50 places, the oldest one, 1, drops out and 2 to 51 remain in order.
  for (std::uint64_t ms = 1; ms <= 51; ++ms) record_everyday_timing(path, TimingSeries::ShortcutToScreen, ms);
  // This sample goes to the other series, so it pushes nothing out of the full one; its 5000000000
  // ms are stored as the 32-bit maximum.
  record_everyday_timing(path, TimingSeries::SelectionToClipboard, 5000000000ull);
  const Timings timings = read_timings(path);
  ASSERT_EQ(timings.shortcut_to_screen.size(), 50u);
  EXPECT_EQ(timings.shortcut_to_screen.front(), 2u);
  EXPECT_EQ(timings.shortcut_to_screen.back(), 51u);
  EXPECT_EQ(timings.selection_to_clipboard, std::vector<std::uint32_t>{4294967295u});
}

TEST(RecordTiming, SetsADamagedFileAsideAndStartsAgain) {
  // The first text isn't JSON at all; the second is well-formed JSON holding a value the parser
  // refuses. Both count as damaged.
  for (const char* damaged : {"{not json", R"({"shortcutToScreen":[-3]})"}) {
    test::ScratchFolder folder;
    const fs::path path = folder.path() / "timings.json";
    test::write_text(path, damaged);
    test::StderrCapture log;
    record_everyday_timing(path, TimingSeries::SelectionToClipboard, 42);
    log.text();
    EXPECT_EQ(test::read_text(path.string() + ".bad"), damaged);
    EXPECT_EQ(test::read_text(path), R"({"shortcutToScreen":[],"selectionToClipboard":[42]})");
  }
  // The counterpart: a file that merely lacks one series isn't damaged. Its 8 must survive next to
  // the new 3, and no .bad file may appear.
  test::ScratchFolder folder;
  const fs::path path = folder.path() / "timings.json";
  test::write_text(path, R"({"selectionToClipboard":[8]})");
  record_everyday_timing(path, TimingSeries::ShortcutToScreen, 3);
  EXPECT_EQ(test::read_text(path), R"({"shortcutToScreen":[3],"selectionToClipboard":[8]})");
  EXPECT_FALSE(fs::exists(path.string() + ".bad"));
}

TEST(RecordTiming, AFileThatCannotBeWrittenCostsTheSampleAndAWarning) {
  test::ScratchFolder folder;
  // A plain file stands where the folder should be, so nothing can be created beneath it. The call
  // still has to return normally, leaving only the warning.
  const fs::path blocker = folder.path() / "file";
  test::write_text(blocker, "x");
  test::StderrCapture log;
  record_everyday_timing(blocker / "timings.json", TimingSeries::ShortcutToScreen, 1);
  EXPECT_NE(log.text().find("couldn't keep a timing: "), std::string::npos);
}

TEST(RecordTiming, SamplesRecordedAtOnceAreAllKept) {
  test::ScratchFolder folder;
  const fs::path path = folder.path() / "timings.json";
  // Two threads share one series, which makes 40 samples. That stays below the limit of 50, so a
  // missing sample can only mean a lost update and not the usual trimming.
  constexpr int kPerThread = 20;
  std::thread a([&] {
    for (int i = 0; i < kPerThread; ++i) record_everyday_timing(path, TimingSeries::ShortcutToScreen, 100 + i);
  });
  std::thread b([&] {
    for (int i = 0; i < kPerThread; ++i) record_everyday_timing(path, TimingSeries::SelectionToClipboard, 200 + i);
  });
  std::thread c([&] {
    for (int i = 0; i < kPerThread; ++i) record_everyday_timing(path, TimingSeries::ShortcutToScreen, 300 + i);
  });
  a.join();
  b.join();
  c.join();
  const Timings timings = read_timings(path);
  EXPECT_EQ(timings.shortcut_to_screen.size(), 2u * kPerThread);
  EXPECT_EQ(timings.selection_to_clipboard.size(), static_cast<std::size_t>(kPerThread));
  // A .bad file here would mean that one recording had read another's half-finished write and
  // taken it for damage.
  EXPECT_FALSE(fs::exists(path.string() + ".bad"));
}

TEST(TimingsPath, IsInTheApplicationDataFolder) {
  test::ScopedEnv env;
  env.set("XDG_DATA_HOME", "/tmp/tessarune-xdg-data");
  EXPECT_EQ(*timings_path(), "/tmp/tessarune-xdg-data/com.dravel.tessarune/timings.json");
}

}  // namespace
}  // namespace tr::capture
