// The benchmark's report: the statistics of each measured series, the pretty JSON file, its
// name, and the summary printed on standard error. Pure functions; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tr::capture {

struct TimingStats {
  std::uint32_t median_ms = 0, best_ms = 0, worst_ms = 0;
  std::uint64_t samples = 0;
  bool operator==(const TimingStats&) const = default;
};

// Median (the lower middle value for an even count), best, worst and count; none without values.
std::optional<TimingStats> timing_stats(std::span<const std::uint32_t> values);

struct BenchmarkReport {
  std::string version;
  std::string os;                 // the system the program runs on ("linux")
  std::string arch = "x86_64";
  std::optional<std::string> model;
  std::uint32_t display_width = 0, display_height = 0;
  std::optional<TimingStats> capture, copy_full_display, shortcut_to_screen,
      selection_to_clipboard;
  std::string measured_at;        // RFC 3339, local offset
};

// The name of the system the program was built for: "linux", "windows".
std::string_view host_os_name();

// The local time in RFC 3339 form with the local offset, with no, 3, 6 or 9 digits of the
// second's fraction, as few as show it exactly: "2026-03-14T09:26:53.120+01:00".
std::string rfc3339_local(std::chrono::system_clock::time_point at);

// "Tessarune benchmark %Y-%m-%d at %H.%M.%S.json" of the local time.
std::string benchmark_file_name(std::chrono::system_clock::time_point at);

// The report as pretty JSON (two spaces, arrays one element a line), keys in the fixed order.
std::string write_benchmark_report(const BenchmarkReport& report);

// Five lines, each ending in a line end: the heading and one line per scenario.
std::string benchmark_summary(const BenchmarkReport& report);

}  // namespace tr::capture
