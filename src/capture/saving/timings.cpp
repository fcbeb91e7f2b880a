/*
 * Keeps a short history of speed samples in a JSON file. Recording a sample reads the file,
 * appends to one series, trims it and writes the whole file back, under one lock for the process.
 * Parsing is all or nothing: one bad value rejects the text, and read_timings then moves the file
 * aside and starts from empty lists. Callers of read_timings or parse_timings alone don't take the
 * lock.
 */
#include "capture/saving/timings.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/file_helpers.h"
#include "base/log.h"
#include "capture/saving/write_file.h"
#include "config/data_folder.h"

namespace tr::capture {

namespace {

using Json = nlohmann::json;
constexpr const char* kLogTarget = "tessarune_lib::bench";
constexpr const char* kShortcutKey = "shortcutToScreen";
constexpr const char* kSelectionKey = "selectionToClipboard";

// Every sample of the process is recorded under this lock, so a read-change-write of the file
// never overlaps another and no sample is lost.
std::mutex& record_lock() {
  // A static local is initialised once even when several threads arrive together, so they share
  // the same mutex.
  static std::mutex lock;
  return lock;
}

std::optional<std::vector<std::uint32_t>> read_series(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  std::vector<std::uint32_t> out;
  out.reserve(value.size());
  for (const Json& item : value) {
    // A negative number, a fraction or a string rejects the whole series, as does 4294967296, one
    // more than the 32-bit maximum. Nothing is skipped or clamped, so a series is never partly
    // read.
    if (!item.is_number_unsigned()) return std::nullopt;
    const auto number = item.get<std::uint64_t>();
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    out.push_back(static_cast<std::uint32_t>(number));
  }
  return out;
}

std::optional<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

}  // namespace

std::uint32_t timing_ms(std::chrono::nanoseconds elapsed) {
  // The cast drops the fraction: 1,999,999 ns gives 1 ms. A negative duration gives 0 below.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  if (ms <= 0) return 0;
  if (static_cast<std::uint64_t>(ms) > std::numeric_limits<std::uint32_t>::max())
    return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

std::optional<Timings> parse_timings(std::string_view text) {
  bool repeated = false;
  std::set<std::string> keys;
  // The JSON library accepts a repeated key and keeps just one of its values, so repeats have to
  // be noticed during parsing. Only keys of the outermost object count; returning true keeps each
  // parsed element in the document.
  const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::key && depth == 1 && parsed.is_string() &&
        !keys.insert(parsed.get_ref<const std::string&>()).second)
      repeated = true;
    return true;
  };
  // With exceptions off, a syntax error gives a discarded value instead of a throw.
  const Json doc = Json::parse(text.begin(), text.end(), note_keys, /*allow_exceptions=*/false);
  if (doc.is_discarded() || repeated) return std::nullopt;

  Timings timings;
  // The order matters: it matches `names` below and is also the order of the two lists in the
  // array form.
  std::vector<std::uint32_t>* series[] = {&timings.shortcut_to_screen,
                                          &timings.selection_to_clipboard};
  if (doc.is_object()) {
    const char* names[] = {kShortcutKey, kSelectionKey};
    for (int i = 0; i < 2; ++i) {
      auto it = doc.find(names[i]);
      if (it == doc.end()) continue;
      auto values = read_series(*it);
      if (!values) return std::nullopt;
      *series[i] = std::move(*values);
    }
    return timings;
  }
  if (doc.is_array()) {
    // A shorter array is accepted: [[12, 15]] fills the first series and leaves the second empty,
    // and [] gives two empty ones.
    if (doc.size() > 2) return std::nullopt;
    for (std::size_t i = 0; i < doc.size(); ++i) {
      auto values = read_series(doc[i]);
      if (!values) return std::nullopt;
      *series[i] = std::move(*values);
    }
    return timings;
  }
  return std::nullopt;
}

std::string write_timings(const Timings& timings) {
  // ordered_json keeps the keys in the order they are added; the plain type would sort them and
  // put the selection key first.
  nlohmann::ordered_json doc;
  doc[kShortcutKey] = timings.shortcut_to_screen;
  doc[kSelectionKey] = timings.selection_to_clipboard;
  return doc.dump();
}

Timings read_timings(const std::filesystem::path& path) {
  const auto text = read_text_file(path);
  // A file that can't be opened, such as one not created yet, gives empty lists and is not moved
  // aside.
  if (!text) return {};
  if (auto timings = parse_timings(*text)) return std::move(*timings);
  move_aside_bad_file(path);
  return {};
}

void record_everyday_timing(const std::filesystem::path& path, TimingSeries series,
                            std::uint64_t ms) {
  // Held from the read to the write; otherwise two threads could read the same list and the later
  // write would drop the other's sample.
  std::lock_guard hold(record_lock());
  Timings timings = read_timings(path);
  auto& values = series == TimingSeries::ShortcutToScreen ? timings.shortcut_to_screen
                                                          : timings.selection_to_clipboard;
  values.push_back(static_cast<std::uint32_t>(
      std::min<std::uint64_t>(ms, std::numeric_limits<std::uint32_t>::max())));
  // Trims to the newest samples whatever the length: 51 values lose the oldest one, and a file
  // that held 60 loses 11 after the append.
  if (values.size() > kTimingSamples)
    values.erase(values.begin(), values.end() - static_cast<std::ptrdiff_t>(kTimingSamples));
  const std::string text = write_timings(timings);

  // Stays clear when the path has no parent folder, so the write goes ahead.
  std::error_code made;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), made);
  if (made) {
    log::warn(kLogTarget, "couldn't keep a timing: {}", made.message());
    return;
  }
  auto written = write_file(path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()),
                                            text.size()));
  if (!written) log::warn(kLogTarget, "couldn't keep a timing: {}", written.error().text);
}

Result<std::filesystem::path> timings_path() {
  auto folder = config::app_data_folder();
  if (!folder) return fail(folder.error());
  return *folder / "timings.json";
}

void record_timing(TimingSeries series, std::uint64_t ms) {
  auto path = timings_path();
  if (!path) {
    log::warn(kLogTarget, "couldn't keep a timing: {}", path.error());
    return;
  }
  record_everyday_timing(*path, series, ms);
}

}  // namespace tr::capture
