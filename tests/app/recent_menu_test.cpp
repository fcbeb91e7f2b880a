// The Recent captures submenu's content: labels by local date in a fixed time zone, the newest
// ten of a longer list, and the empty list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <limits>
#include <string>
#include <vector>

#include "app/recent_menu.h"
#include "support/test_support.h"

namespace tr::app {
namespace {

// Central European time, without the zone database: UTC+1, UTC+2 in summer.
constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

class RecentMenu : public ::testing::Test {
 protected:
  // As a member the zone is set before a test body runs and lasts until the fixture goes.
  test::ScopedZone m_zone{kZone};
};

// Unix milliseconds of a UTC date and time.
std::int64_t utc_ms(int year, int month, int day, int hour, int minute) {
  // The fields count years from 1900 and months from 0, so February 2025 is 125 and 1. The
  // conversion is by UTC and does not depend on the zone the fixture sets.
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  return static_cast<std::int64_t>(::timegm(&t)) * 1000;
}

library::Capture capture(std::string id, std::int64_t created_at, std::uint32_t w = 1920,
                         std::uint32_t h = 1080) {
  library::Capture c;
  c.id = std::move(id);
  c.created_at = created_at;
  c.width = w;
  c.height = h;
  return c;
}

std::tm local(std::int64_t ms) {
  // Division cuts toward zero, so -1 ms would become second 0 instead of the second before it; the
  // calls here pass only times after 1970.
  const std::time_t t = static_cast<std::time_t>(ms / 1000);
  std::tm out{};
  ::localtime_r(&t, &out);
  return out;
}

TEST_F(RecentMenu, LabelsShowTheTimeTodayAndTheDateOnOtherDays) {
  // Today is 2025-02-01 in Central European time (UTC+1).
  const std::tm today = local(utc_ms(2025, 2, 1, 11, 0));
  struct Case {
    std::string name;
    std::int64_t created_at;
    std::uint32_t w, h;
    std::string label;
  };
  // The day is compared in local time: 23:30 UTC on January 31 is 00:30 on February 1, so it
  // counts as today and shows no date. The whole date matters, not just day and month, as the case
  // a year earlier shows. A time of -1 ms rounds down to 00:59:59 local time, hence 00:59. The
  // largest time stamp yields no date or time, and the label keeps the size alone.
  const std::vector<Case> cases = {
      {"today", utc_ms(2025, 2, 1, 8, 5), 1920, 1080, "09:05 \u00b7 1920 \u00d7 1080"},
      {"an earlier day", utc_ms(2025, 1, 31, 8, 5), 1920, 1080,
       "2025-01-31 09:05 \u00b7 1920 \u00d7 1080"},
      {"today locally, yesterday in UTC", utc_ms(2025, 1, 31, 23, 30), 300, 20,
       "00:30 \u00b7 300 \u00d7 20"},
      {"the same day a year before", utc_ms(2024, 2, 1, 8, 5), 1, 1,
       "2024-02-01 09:05 \u00b7 1 \u00d7 1"},
      {"summer time", utc_ms(2024, 7, 1, 8, 5), 640, 480, "2024-07-01 10:05 \u00b7 640 \u00d7 480"},
      {"just before 1970", -1, 2, 3, "1970-01-01 00:59 \u00b7 2 \u00d7 3"},
      {"no date and time", std::numeric_limits<std::int64_t>::max(), 1920, 1080,
       "1920 \u00d7 1080"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(recent_label(capture("x", c.created_at, c.w, c.h), today), c.label) << c.name;
}

TEST_F(RecentMenu, TwelveCapturesListTheNewestTen) {
  std::vector<library::Capture> list;
  const std::int64_t now = utc_ms(2025, 2, 1, 11, 0);
  // Capture i is i minutes old and 100 + i wide, so each label is different and the list runs from
  // newest to oldest.
  for (int i = 0; i < 12; ++i)
    list.push_back(capture("id" + std::to_string(i), now - i * 60000, 100 + i, 50));
  // The current time goes in as seconds, while the captures carry milliseconds.
  const auto content = recent_menu_content(list, true, now / 1000, "None");
  ASSERT_EQ(content.entries.size(), 10u);
  // Entries keep the order of the list, and each id is the capture's id behind "recent:"; the
  // captures id10 and id11 are left out.
  for (int i = 0; i < 10; ++i) {
    const auto& e = content.entries[i];
    EXPECT_EQ(e.id, "recent:id" + std::to_string(i));
    EXPECT_TRUE(e.enabled);
    EXPECT_EQ(e.text, recent_label(list[i], local(now)));
  }
  EXPECT_EQ(content.entries[0].text, "12:00 \u00b7 100 \u00d7 50");
  // Nine minutes before 12:00, with width 100 + 9.
  EXPECT_EQ(content.entries[9].text, "11:51 \u00b7 109 \u00d7 50");
  EXPECT_TRUE(content.keep_checked);
  EXPECT_TRUE(content.clear_enabled);
}

TEST_F(RecentMenu, NoCapturesShowTheDisabledNoneItem) {
  // The keep setting passes through unchanged whether or not there are captures, while clearing
  // needs at least one.
  for (bool keep : {true, false}) {
    const auto content = recent_menu_content({}, keep, 0, "No recent captures yet");
    EXPECT_EQ(content.entries,
              (std::vector<RecentEntry>{{"recent-none", "No recent captures yet", false}}));
    EXPECT_EQ(content.keep_checked, keep);
    EXPECT_FALSE(content.clear_enabled);
  }
}

}  // namespace
}  // namespace tr::app
