/*
 * Works out which of the d, w, m and n marks a check carries, and keeps the dates that decide it
 * on disk. A stored record is read by read_counted_file and compared with today's dates by
 * counted_keys, whose result counted_endpoint writes into the address's query. write_counted_file
 * stores dates in the form that counted_from_json reads back. The functions share no state, so the
 * order of reading, asking and writing is the caller's.
 */
#include "updates/update_counted.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/atomic_file.h"
#include "base/file_helpers.h"
#include "base/text.h"

namespace tr::updates {

namespace {

// strftime answers 0 when the text and its terminator don't fit the 32 bytes, which gives an empty
// string here; the patterns below need about ten characters.
std::string strftime_text(const std::tm& local, const char* pattern) {
  char buffer[32];
  const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &local);
  return std::string(buffer, length);
}

// All or nothing: one missing or non-text field rejects the whole record. The texts aren't checked
// to be dates; a wrong one merely differs from today's and sets its key.
std::optional<Counted> counted_from_json(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  Counted dates;
  const std::pair<const char*, std::string*> fields[] = {
      {"day", &dates.day}, {"week", &dates.week}, {"month", &dates.month}};
  for (const auto& [key, target] : fields) {
    const auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    *target = it->get<std::string>();
  }
  return dates;
}

}  // namespace

Counted counted_dates(const std::tm& local) {
  // %G is the year that belongs to the ISO week %V; with %Y a week across New Year would have two
  // names. 30 December 2024 and 1 January 2025 both give 2025-W01.
  return {strftime_text(local, "%Y-%m-%d"), strftime_text(local, "%G-W%V"),
          strftime_text(local, "%Y-%m")};
}

Counted counted_dates_now() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm local{};
  localtime_r(&now, &local);
  return counted_dates(local);
}

CountedKeys counted_keys(const std::optional<Counted>& record, const Counted& today,
                         bool first_run) {
  if (!record) return {true, true, true, first_run};
  // A record of Friday 2025-01-31 compared on 2025-02-01 gives d and m but not w, since both days
  // lie in 2025-W05.
  return {record->day != today.day, record->week != today.week, record->month != today.month,
          false};
}

std::string counted_endpoint(std::string_view base, const CountedKeys& keys) {
  auto bit = [](bool on) { return on ? "1" : "0"; };
  return format("{}/v1/stable/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?d={}&w={}&m={}&n={}",
                base, bit(keys.d), bit(keys.w), bit(keys.m), bit(keys.n));
}

std::optional<Counted> read_counted_file(const std::filesystem::path& file) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A read that broke off proves nothing about the content, so the file stays where it is.
  if (in.bad()) return std::nullopt;
  in.close();
  // With exceptions off, bad JSON parses to a discarded value, which is not an object and so fails
  // like a wrong shape.
  auto dates = counted_from_json(nlohmann::json::parse(text, nullptr, false));
  if (!dates) (void)move_aside_bad_file(file);
  return dates;
}

std::string counted_json(const Counted& dates) {
  // The ordered type keeps this insertion order; the plain one would sort month before week.
  nlohmann::ordered_json out;
  out["day"] = dates.day;
  out["week"] = dates.week;
  out["month"] = dates.month;
  return out.dump();
}

Status write_counted_file(const std::filesystem::path& folder, const Counted& dates) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  // The error code is tested, not the return value, which is false also when the folder already
  // exists.
  if (error) return fail(format("{}: {}", folder.string(), error.message()));

  const auto file = folder / kUpdateCheckFileName;
  const auto temporary = folder / (std::string(kUpdateCheckFileName) + ".tmp");
  AtomicWriteOptions options;
  options.mode = std::filesystem::perms(0644);
  options.temporary = temporary;
  options.reuse_temporary = true;
  auto written = write_file_atomically(file, counted_json(dates), options);
  if (!written) {
    // The temporary file is named when it could not be made, the record's file otherwise.
    const auto& named = written.error().step == WriteFailure::Step::Create ? temporary : file;
    return fail(format("{}: {}", named.string(), written.error().code.message()));
  }
  return {};
}

}  // namespace tr::updates
