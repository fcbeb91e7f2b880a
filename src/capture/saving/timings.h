// The everyday speed figures kept in `timings.json` in the application data folder: how long
// the shortcut took to put the frozen picture on screen, and a plain copy to reach the
// clipboard; the last 50 of each, in milliseconds, oldest first. Any thread: recording is
// serialised in the process, so samples recorded at the same moment are all kept. Nothing here
// fails: a damaged file is set aside, a failed write is logged.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tr::capture {

enum class TimingSeries { ShortcutToScreen, SelectionToClipboard };

struct Timings {
  std::vector<std::uint32_t> shortcut_to_screen;
  std::vector<std::uint32_t> selection_to_clipboard;
  bool operator==(const Timings&) const = default;
};

inline constexpr std::size_t kTimingSamples = 50;

// A duration as a timing value: whole milliseconds, at most 4294967295.
std::uint32_t timing_ms(std::chrono::nanoseconds elapsed);

// The record from its text: an object with the keys "shortcutToScreen" and
// "selectionToClipboard" (either missing is an empty list, other keys are ignored, a repeated
// key is an error), or an array of the two lists in that order. Nothing when it is not that.
std::optional<Timings> parse_timings(std::string_view text);

// The compact JSON form, keys in the order above.
std::string write_timings(const Timings& timings);

// The record in the file: empty lists when it cannot be read; a file that cannot be parsed is
// moved aside (".bad") first.
Timings read_timings(const std::filesystem::path& path);

// Appends the sample to its series (dropping the oldest beyond 50) and writes the file in place,
// creating its folder. A failure is logged ("couldn't keep a timing: {}").
void record_everyday_timing(const std::filesystem::path& path, TimingSeries series,
                            std::uint64_t ms);

// `timings.json` in the application data folder.
Result<std::filesystem::path> timings_path();

// record_everyday_timing into timings_path(); the figure the capture and copy commands report.
void record_timing(TimingSeries series, std::uint64_t ms);

}  // namespace tr::capture
