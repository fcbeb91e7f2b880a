// The benchmark: its statistics, the report's JSON and name, the summary lines, and a run with
// stand-in services: what it measures, what it writes where, and where it stops.
#include <gtest/gtest.h>

#include <algorithm>

#include "capture/benchmark.h"
#include "capture/benchmark_report.h"
#include "capture/saving/timings.h"
#include "support/test_support.h"

namespace tr::capture {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// The cast brings the nanosecond sum to the clock's own tick, because a time_point doesn't convert
// implicitly to a coarser one. For example, at(1773480413, 5000000) is five milliseconds after
// 09:26:53 UTC on 2026-03-14.
Clock::time_point at(std::int64_t seconds, std::int64_t nanos = 0) {
  return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(seconds) +
                                                                       std::chrono::nanoseconds(nanos)));
}

// The median is one of the samples, not an average of two: 5, 1, 9, 3 sorts to 1, 3, 5, 9 and
// gives 3, the lower of the middle pair. The expected values are median, best, worst and count. An
// empty list has no stats at all rather than zeros.
TEST(TimingStats, TakesTheLowerMiddleValue) {
  EXPECT_FALSE(timing_stats({}));
  EXPECT_EQ(timing_stats(std::vector<std::uint32_t>{5, 1, 9, 3}), (TimingStats{3, 1, 9, 4}));
  EXPECT_EQ(timing_stats(std::vector<std::uint32_t>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), (TimingStats{5, 1, 10, 10}))
      << "for ten grabs the median is the fifth smallest";
  EXPECT_EQ(timing_stats(std::vector<std::uint32_t>{7}), (TimingStats{7, 7, 7, 1}));
}

// Fraction digits come in groups of three, and zeros inside a group stay: 7000000 ns is .007 and
// 120500000 ns is .120500. POSIX zone strings count hours west of UTC as positive, so XYZ-05:30
// shows as +05:30 and EST5 as -05:00.
TEST(Rfc3339Local, ShowsTheOffsetAndAsManyFractionDigitsAsNeeded) {
  test::ScopedEnv env;
  struct Case {
    const char* tz;
    std::int64_t nanos;
    const char* text;
  };
  for (const Case c : {Case{"UTC", 0, "2026-03-14T09:26:53+00:00"},
                       Case{"UTC", 120000000, "2026-03-14T09:26:53.120+00:00"},
                       Case{"UTC", 120500000, "2026-03-14T09:26:53.120500+00:00"},
                       Case{"UTC", 120500001, "2026-03-14T09:26:53.120500001+00:00"},
                       Case{"XYZ-05:30", 0, "2026-03-14T14:56:53+05:30"},
                       Case{"EST5", 7000000, "2026-03-14T04:26:53.007-05:00"}}) {
    // Setting TZ alone may leave the C library on the zone it read before; tzset makes it read the
    // variable again, so the two calls belong together.
    env.set("TZ", c.tz);
    tzset();
    EXPECT_EQ(rfc3339_local(at(1773480413, c.nanos)), c.text);
  }
  // The last case left the zone five hours behind UTC, which would put 04.26.53 into the file
  // name.
  env.set("TZ", "UTC");
  tzset();
  EXPECT_EQ(benchmark_file_name(at(1773480413)), "Tessarune benchmark 2026-03-14 at 09.26.53.json");
}

// The everyday shortcut timing stays unset on purpose of the two tests below: it has to appear as
// null in the JSON and as "no data yet" in the summary.
BenchmarkReport sample_report() {
  BenchmarkReport r;
  r.version = "0.8.0";
  r.os = std::string(host_os_name());
  r.display_width = 1920;
  r.display_height = 1080;
  r.capture = TimingStats{12, 10, 30, 10};
  r.copy_full_display = TimingStats{40, 38, 45, 5};
  r.selection_to_clipboard = TimingStats{21, 20, 22, 3};
  r.measured_at = "2026-03-14T09:26:53.120+01:00";
  return r;
}

// The whole text is compared, so key order, the two-space indent and the missing final newline are
// all fixed here. The expected system and architecture tie this test to Linux on x86_64.
TEST(BenchmarkReport, IsPrettyJsonInTheFixedOrderAndNamesThisSystem) {
  EXPECT_EQ(host_os_name(), "linux");
  EXPECT_EQ(write_benchmark_report(sample_report()),
            R"({
  "version": "0.8.0",
  "os": "linux",
  "arch": "x86_64",
  "model": null,
  "display": [
    1920,
    1080
  ],
  "capture": {
    "medianMs": 12,
    "bestMs": 10,
    "worstMs": 30,
    "samples": 10
  },
  "copyFullDisplay": {
    "medianMs": 40,
    "bestMs": 38,
    "worstMs": 45,
    "samples": 5
  },
  "shortcutToScreen": null,
  "selectionToClipboard": {
    "medianMs": 21,
    "bestMs": 20,
    "worstMs": 22,
    "samples": 3
  },
  "measuredAt": "2026-03-14T09:26:53.120+01:00"
})");
}

// A series without samples keeps its line, so the count of five doesn't depend on the data. The
// range in brackets runs from best to worst.
TEST(BenchmarkReport, SummaryHasFiveLines) {
  EXPECT_EQ(benchmark_summary(sample_report()),
            "Tessarune 0.8.0 on linux x86_64, display 1920×1080\n"
            "Freeze the display: 12 ms median (10–30 ms, 10 runs)\n"
            "Copy the whole display: 40 ms median (38–45 ms, 5 runs)\n"
            "Shortcut to screen (everyday use): no data yet\n"
            "Selection to clipboard (everyday use): 21 ms median (20–22 ms, 3 runs)\n");
}

// A run against stand-ins: two displays, the second primary.
struct FakeRun {
  test::ScratchFolder scratch;
  std::vector<std::pair<std::int32_t, std::int32_t>> grabbed_at;
  int copies = 0;
  std::vector<fs::path> opened;
  std::string summary;
  // Set one of these before the run to make that service fail. Grab and copy record the call
  // before they look at it, so a failed attempt still counts in grabbed_at or copies.
  std::optional<std::string> grab_failure, copy_failure, list_failure;
  std::vector<platform::DisplayInfo> displays;

  FakeRun() {
    platform::DisplayInfo a, b;
    a.bounds = {0, 0, 1280, 1024};
    // Being second in the list and starting at a negative y, this display shows that the run goes
    // by the primary flag and keeps the sign of the coordinates.
    b.bounds = {1280, -200, 1920, 1080};
    b.primary = true;
    displays = {a, b};
  }
  // Nothing here creates this folder, so its existence after a run tells whether the run got as
  // far as saving.
  fs::path folder() const { return scratch.path() / "Pictures" / "Tessarune"; }
  BenchmarkSteps steps() {
    BenchmarkSteps s;
    s.list_displays = [this]() -> Result<std::vector<platform::DisplayInfo>> {
      if (list_failure) return fail(*list_failure);
      return displays;
    };
    s.grab = [this](ScreenPoint point) -> CaptureResult<DisplayGrab> {
      grabbed_at.push_back(point);
      if (grab_failure) return tl::unexpected(CaptureError::screen_capture(*grab_failure));
      DisplayGrab grab;
      // The frame is deliberately a different size from the display's 1920×1080 bounds, so a test
      // can tell which of the two the report shows.
      grab.image = ScreenFrame::allocate(64, 36);
      std::fill_n(grab.image.data(), grab.image.stride() * 36, std::uint8_t{9});
      return grab;
    };
    s.copy = [this](std::shared_ptr<const RgbaImage> image) -> Status {
      EXPECT_EQ(image->width, 64u);
      ++copies;
      if (copy_failure) return fail(*copy_failure);
      return {};
    };
    s.save_folder = [this]() -> Result<fs::path> { return folder(); };
    s.timings_file = scratch.path() / "timings.json";
    s.open_folder = [this](const fs::path& f) { opened.push_back(f); };
    s.print_summary = [this](std::string_view text) { summary += text; };
    // A fixed time makes the file name and measuredAt predictable; the 5 ms show up as .005 in
    // measuredAt only.
    s.now = [] { return at(1773480413, 5000000); };
    return s;
  }
};

TEST(RunBenchmark, MeasuresThePrimaryDisplayAndWritesTheReport) {
  test::ScopedEnv env;
  env.set("TZ", "UTC");
  tzset();
  FakeRun run;
  // These go into the same file that steps() names as timings_file. Of 80 and 60 the lower middle
  // value is 60, so the report must show median 60, best 60, worst 80 and two samples.
  record_everyday_timing(run.scratch.path() / "timings.json", TimingSeries::ShortcutToScreen, 80);
  record_everyday_timing(run.scratch.path() / "timings.json", TimingSeries::ShortcutToScreen, 60);
  test::StderrCapture log;
  auto path = run_benchmark_with(run.steps());
  const std::string logged = log.text();
  ASSERT_TRUE(path);
  EXPECT_EQ(*path, run.folder() / "Tessarune benchmark 2026-03-14 at 09.26.53.json");
  ASSERT_EQ(run.grabbed_at.size(), 10u);
  // The grab point lies one pixel inside the primary display's corner: 1280 + 1 and -200 + 1.
  for (const auto& point : run.grabbed_at) EXPECT_EQ(point, std::make_pair(1281, -199));
  EXPECT_EQ(run.copies, 5);
  EXPECT_EQ(run.opened, std::vector<fs::path>{run.folder()});

  const std::string report = test::read_text(*path);
  EXPECT_NE(report.find("\"os\": \"linux\""), std::string::npos);
  // The size comes from the grabbed frame, not from the display's bounds.
  EXPECT_NE(report.find("\"display\": [\n    64,\n    36\n  ]"), std::string::npos);
  EXPECT_NE(report.find("\"samples\": 10"), std::string::npos);
  EXPECT_NE(report.find("\"shortcutToScreen\": {\n    \"medianMs\": 60,\n    \"bestMs\": 60,\n    \"worstMs\": 80,\n"
                        "    \"samples\": 2\n  }"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("\"selectionToClipboard\": null"), std::string::npos);
  EXPECT_NE(report.find("\"measuredAt\": \"2026-03-14T09:26:53.005+00:00\""), std::string::npos);
  EXPECT_EQ(run.summary.substr(0, run.summary.find('\n')), "Tessarune 0.8.0 on linux x86_64, display 64×36");
  EXPECT_NE(run.summary.find("Selection to clipboard (everyday use): no data yet\n"), std::string::npos);
  EXPECT_NE(logged.find("benchmark: measuring (this uses the clipboard)…"), std::string::npos);
  EXPECT_NE(logged.find("benchmark saved to " + path->string()), std::string::npos);
}

// Each case breaks one service and checks how far the run got. The counts show the order: a failed
// first grab ends the run without another try, and a failed copy comes after all ten grabs, so
// copying starts only when grabbing is done.
TEST(RunBenchmark, StopsWithOneErrorLineAndNoReport) {
  struct Case {
    const char* name;
    std::function<void(FakeRun&)> set_up;
    std::string line;
    int grabs, copies;
  };
  const std::vector<Case> cases = {
      {"no display list", [](FakeRun& r) { r.list_failure = "the X server went away"; },
       "benchmark: the X server went away", 0, 0},
      {"no display", [](FakeRun& r) { r.displays.clear(); }, "benchmark: No display was found.", 0, 0},
      {"grab fails", [](FakeRun& r) { r.grab_failure = "XShm failed"; },
       "benchmark: The screen couldn't be captured (XShm failed). Try again; if it keeps happening, restart Tessarune.",
       1, 0},
      {"copy fails", [](FakeRun& r) { r.copy_failure = "held"; },
       "benchmark: Couldn't copy to the clipboard (held). Try again, or press Save to keep it as a file.", 10, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeRun run;
    c.set_up(run);
    test::StderrCapture log;
    auto path = run_benchmark_with(run.steps());
    const std::string logged = log.text();
    EXPECT_FALSE(path);
    EXPECT_NE(logged.find(c.line), std::string::npos) << logged;
    EXPECT_EQ(static_cast<int>(run.grabbed_at.size()), c.grabs);
    EXPECT_EQ(run.copies, c.copies);
    // A failed run must leave neither an empty folder nor a partial summary behind.
    EXPECT_FALSE(fs::exists(run.folder()));
    EXPECT_TRUE(run.summary.empty());
  }
}

TEST(RunBenchmark, AReportThatCannotBeWrittenIsLoggedAfterTheSummary) {
  FakeRun run;
  // Only the parent is created, so that a plain file can take the folder's own name and block
  // saving. The measurements have succeeded by then, so the summary is still printed, but no
  // folder is opened.
  fs::create_directories(run.folder().parent_path());
  test::write_text(run.folder(), "a file where the folder should be");
  test::StderrCapture log;
  auto path = run_benchmark_with(run.steps());
  const std::string logged = log.text();
  EXPECT_FALSE(path);
  EXPECT_FALSE(run.summary.empty());
  EXPECT_NE(logged.find("benchmark: couldn't save the report: "), std::string::npos) << logged;
  EXPECT_TRUE(run.opened.empty());
}

}  // namespace
}  // namespace tr::capture
