/*
 * Reduces timing series to a few statistics and renders the finished report twice, as JSON for the
 * file and as plain lines for the terminal. Both renderings read the same BenchmarkReport, and a
 * series without values stays an empty optional from timing_stats onwards, becoming null in one
 * and "no data yet" in the other. The time helpers supply the report's timestamp and file name.
 */
#include "capture/benchmark_report.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "capture/saving/date_time_name.h"

namespace tr::capture {

namespace {

using Ordered = nlohmann::ordered_json;

// A missing series becomes an explicit null, so its key is still present in the report. The
// ordered JSON type keeps keys in the order they are assigned; moving a line here changes the
// file's layout.
Ordered stats_json(const std::optional<TimingStats>& stats) {
  if (!stats) return nullptr;
  Ordered out;
  out["medianMs"] = stats->median_ms;
  out["bestMs"] = stats->best_ms;
  out["worstMs"] = stats->worst_ms;
  out["samples"] = stats->samples;
  return out;
}

std::string scenario_line(std::string_view name, const std::optional<TimingStats>& stats) {
  if (!stats) return format("{}: no data yet\n", name);
  return format("{}: {} ms median ({}–{} ms, {} runs)\n", name, stats->median_ms, stats->best_ms,
                stats->worst_ms, stats->samples);
}

}  // namespace

std::optional<TimingStats> timing_stats(std::span<const std::uint32_t> values) {
  if (values.empty()) return std::nullopt;
  std::vector<std::uint32_t> sorted(values.begin(), values.end());
  std::sort(sorted.begin(), sorted.end());
  // The index is the lower middle: 10 values give (10 - 1) / 2 = 4, the fifth smallest, and 5
  // values give 2, the exact middle. The median is thus a value that was really measured, never an
  // average.
  return TimingStats{sorted[(sorted.size() - 1) / 2], sorted.front(), sorted.back(),
                     sorted.size()};
}

// TESSARUNE_OS comes from the build (src/CMakeLists.txt), which knows the target system.
std::string_view host_os_name() { return TESSARUNE_OS; }

std::string rfc3339_local(std::chrono::system_clock::time_point at) {
  const auto since_epoch = at.time_since_epoch();
  // Rounding down rather than towards zero keeps the fraction from going negative before 1970:
  // -0.25 s becomes -1 s plus 750000000 ns.
  auto seconds = std::chrono::floor<std::chrono::seconds>(since_epoch);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch - seconds).count();
  const std::time_t whole = static_cast<std::time_t>(seconds.count());
  std::tm local{};
  // A time that can't be broken down into local fields gives an empty string.
  if (!localtime_r(&whole, &local)) return {};
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  std::string out = text;
  // The coarsest exact unit wins: 120000000 ns gives ".120", while 120500000 ns needs microseconds
  // and gives ".120500". A whole second gets no fraction at all.
  if (nanos != 0) {
    char fraction[32];
    if (nanos % 1000000 == 0)
      std::snprintf(fraction, sizeof fraction, ".%03lld", static_cast<long long>(nanos / 1000000));
    else if (nanos % 1000 == 0)
      std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(nanos / 1000));
    else
      std::snprintf(fraction, sizeof fraction, ".%09lld", static_cast<long long>(nanos));
    out += fraction;
  }
  const long offset = local.tm_gmtoff;
  // The sign is printed separately, so the division works on the absolute value: an offset of
  // -12600 s is 210 minutes and comes out as "-03:30".
  const long minutes = std::labs(offset) / 60;
  char zone[48];
  std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', minutes / 60,
                minutes % 60);
  return out + zone;
}

std::string benchmark_file_name(std::chrono::system_clock::time_point at) {
  return local_time_text("Tessarune benchmark %Y-%m-%d at %H.%M.%S.json", at);
}

std::string write_benchmark_report(const BenchmarkReport& report) {
  Ordered doc;
  doc["version"] = report.version;
  doc["os"] = report.os;
  doc["arch"] = report.arch;
  // Both branches are wrapped in the JSON type because the conditional needs one common type; an
  // absent model is written as null.
  doc["model"] = report.model ? Ordered(*report.model) : Ordered(nullptr);
  doc["display"] = Ordered::array({report.display_width, report.display_height});
  doc["capture"] = stats_json(report.capture);
  doc["copyFullDisplay"] = stats_json(report.copy_full_display);
  doc["shortcutToScreen"] = stats_json(report.shortcut_to_screen);
  doc["selectionToClipboard"] = stats_json(report.selection_to_clipboard);
  doc["measuredAt"] = report.measured_at;
  return doc.dump(2);
}

std::string benchmark_summary(const BenchmarkReport& report) {
  std::string out = format("Tessarune {} on {} {}{}, display {}×{}\n", report.version, report.os,
                           report.arch, report.model.value_or(""), report.display_width,
                           report.display_height);
  out += scenario_line("Freeze the display", report.capture);
  out += scenario_line("Copy the whole display", report.copy_full_display);
  out += scenario_line("Shortcut to screen (everyday use)", report.shortcut_to_screen);
  out += scenario_line("Selection to clipboard (everyday use)", report.selection_to_clipboard);
  return out;
}

}  // namespace tr::capture
