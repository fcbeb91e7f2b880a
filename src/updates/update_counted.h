// The bookkeeping of counted update checks: update-check.json (the dates of the last answered
// check) and the counted endpoint's address with its d, w, m and n keys. Any thread; file
// failures are answered, an invalid file is moved aside.
#pragma once

#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tr::updates {

inline constexpr std::string_view kUpdateCheckFileName = "update-check.json";

// The local dates of a check: "%Y-%m-%d", "%G-W%V" and "%Y-%m".
struct Counted {
  std::string day;
  std::string week;
  std::string month;

  bool operator==(const Counted&) const = default;
};

Counted counted_dates(const std::tm& local);
Counted counted_dates_now();

// The four keys: d, w and m are set when there is no record or its date differs from today's;
// n only when there is no record and this is a first run.
struct CountedKeys {
  bool d = false;
  bool w = false;
  bool m = false;
  bool n = false;
};
CountedKeys counted_keys(const std::optional<Counted>& record, const Counted& today,
                         bool first_run);

// "<base>/v1/stable/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?d=1&w=0&m=0&n=0".
std::string counted_endpoint(std::string_view base, const CountedKeys& keys);

// The record in the file: none when the file is missing or cannot be read; a file that does
// not read as a record (an empty one included) is moved aside as "<name>.bad" and gives none.
std::optional<Counted> read_counted_file(const std::filesystem::path& file);

// Compact JSON: {"day":"…","week":"…","month":"…"}.
std::string counted_json(const Counted& dates);

// Creates the folder with its parents and writes the file through a temporary file that then
// replaces it; the failure names the file and the system's reason.
Status write_counted_file(const std::filesystem::path& folder, const Counted& dates);

}  // namespace tr::updates
