/*
 * Checks the record that keeps an installation from being counted twice in the same day, week or
 * month. A date becomes three texts, and comparing them with the stored record gives the flags in
 * the update address's query. The remaining tests use real files in a scratch folder, where
 * reading can also move a file away, so the order of reads and existence checks matters.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/test_support.h"
#include "updates/update_counted.h"

namespace tr::updates {
namespace {

// Noon keeps a daylight saving shift from moving the result to a neighbouring date, and tm_isdst
// of -1 leaves it to mktime to work out whether that shift applies.
std::tm local_day(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  std::mktime(&t);  // fills the weekday and the day of the year
  return t;
}

TEST(UpdateCounted, DatesUseTheIsoWeekBasedYear) {
  struct Case {
    int y, m, d;
    Counted dates;
  };
  // The week carries its own year, which can differ from the month's: 2024-12-30 gives 2025-W01
  // beside 2024-12.
  const Case cases[] = {
      {2025, 3, 7, {"2025-03-07", "2025-W10", "2025-03"}},
      {2024, 12, 30, {"2024-12-30", "2025-W01", "2024-12"}},  // a Monday in next year's week 1
      {2021, 1, 3, {"2021-01-03", "2020-W53", "2021-01"}},    // a Sunday in last year's week 53
  };
  for (const auto& c : cases) EXPECT_EQ(counted_dates(local_day(c.y, c.m, c.d)), c.dates) << c.dates.day;
}

TEST(UpdateCounted, KeysCountEachDayWeekAndMonthOnceAndANewInstallationOnce) {
  const Counted today{"2025-05-01", "2025-W18", "2025-05"};
  struct Case {
    const char* name;
    std::optional<Counted> record;
    bool first_run;
    const char* query;
  };
  // A flag is 1 when its text differs from the record's, so with no record d, w and m are all 1.
  // The n flag needs both a first run and no record: the same-day case has first_run true and
  // still gives n=0.
  const Case cases[] = {
      {"fresh installation, first run", std::nullopt, true, "d=1&w=1&m=1&n=1"},
      {"file lost after onboarding", std::nullopt, false, "d=1&w=1&m=1&n=0"},
      {"second check the same day", today, true, "d=0&w=0&m=0&n=0"},
      {"1st of a month in mid-week", Counted{"2025-04-29", "2025-W18", "2025-04"}, false,
       "d=1&w=0&m=1&n=0"},
      {"a new week in the same month", Counted{"2025-05-01", "2025-W17", "2025-05"}, false,
       "d=0&w=1&m=0&n=0"},
  };
  for (const auto& c : cases) {
    const std::string address =
        counted_endpoint("https://updates.test", counted_keys(c.record, today, c.first_run));
    // The placeholders in double braces must come through unfilled here; only the query is settled
    // at this point.
    EXPECT_EQ(address, std::string("https://updates.test/v1/stable/{{target}}/{{arch}}/"
                                   "{{current_version}}/{{bundle_type}}?") + c.query)
        << c.name;
  }
}

TEST(UpdateCounted, AFileThatDoesNotReadAsARecordIsSetAside) {
  test::ScratchFolder folder;
  const auto file = folder.path() / kUpdateCheckFileName;
  const auto bad = folder.path() / "update-check.json.bad";

  EXPECT_EQ(read_counted_file(file), std::nullopt);  // missing: no record, nothing moved
  EXPECT_FALSE(std::filesystem::exists(bad));

  // The extra key x is ignored, so a record with unknown fields still reads and stays in place.
  test::write_text(file, R"({"day":"2025-03-07","week":"2025-W10","month":"2025-03","x":1})");
  EXPECT_EQ(read_counted_file(file), (Counted{"2025-03-07", "2025-W10", "2025-03"}));
  EXPECT_TRUE(std::filesystem::exists(file));

  // Each text fails in its own way: missing fields, no content, an array, a number for the month,
  // broken JSON. Every round also finds the .bad file of the round before, which the new one must
  // replace.
  for (const char* text : {"{}", "", "[1]", R"({"day":"2025-03-07","week":"2025-W10"})",
                           R"({"day":"2025-03-07","week":"2025-W10","month":3})", "{"}) {
    test::write_text(file, text);
    EXPECT_EQ(read_counted_file(file), std::nullopt) << text;
    EXPECT_FALSE(std::filesystem::exists(file)) << text;
    EXPECT_EQ(test::read_text(bad), text);
  }
}

TEST(UpdateCounted, WritingReplacesTheFileThroughATemporaryFile) {
  test::ScratchFolder scratch;
  const auto folder = scratch.path() / "data" / "com.dravel.tessarune";
  const Counted first{"2025-03-07", "2025-W10", "2025-03"};
  ASSERT_TRUE(write_counted_file(folder, first));  // creates the folder with its parents
  const auto file = folder / kUpdateCheckFileName;
  EXPECT_EQ(test::read_text(file), R"({"day":"2025-03-07","week":"2025-W10","month":"2025-03"})");

  // A second name for the old file keeps the old bytes: the file was replaced, never
  // truncated and rewritten in place.
  const auto old_name = scratch.path() / "old";
  ASSERT_EQ(::link(file.c_str(), old_name.c_str()), 0);
  ASSERT_TRUE(write_counted_file(folder, Counted{"2025-03-08", "2025-W10", "2025-03"}));
  EXPECT_EQ(test::read_text(old_name), R"({"day":"2025-03-07","week":"2025-W10","month":"2025-03"})");
  EXPECT_EQ(read_counted_file(file), (Counted{"2025-03-08", "2025-W10", "2025-03"}));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), {}), 1);  // no temporary left
}

TEST(UpdateCounted, AFailedWriteNamesTheFileAndLeavesTheOldOne) {
  test::ScratchFolder scratch;
  ASSERT_TRUE(write_counted_file(scratch.path(), Counted{"2025-03-07", "2025-W10", "2025-03"}));
  // A folder in the temporary file's place makes the write fail.
  std::filesystem::create_directory(scratch.path() / "update-check.json.tmp");
  // The entry inside keeps the folder from being removed as an empty one, so the temporary name
  // stays blocked.
  std::filesystem::create_directory(scratch.path() / "update-check.json.tmp" / "x");
  auto written = write_counted_file(scratch.path(), Counted{"2025-03-08", "2025-W10", "2025-03"});
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("update-check.json.tmp"), std::string::npos) << written.error();
  EXPECT_EQ(read_counted_file(scratch.path() / kUpdateCheckFileName),
            (Counted{"2025-03-07", "2025-W10", "2025-03"}));

  // A file where the folder should be: the folder cannot be made.
  test::write_text(scratch.path() / "plain", "x");
  EXPECT_FALSE(write_counted_file(scratch.path() / "plain" / "sub", Counted{}));
}

}  // namespace
}  // namespace tr::updates
