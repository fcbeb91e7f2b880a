/*
 * Parses semantic versions into numbers, pre-release identifiers and build text, and ranks two
 * parsed versions. The parser cuts off the build at the first plus, then the pre-release at the
 * first dash, and what remains must be three numbers. The comparison relies on the parser having
 * refused numeric identifiers with leading zeros, so a SemVersion filled in by hand has to keep
 * that rule.
 */
#include "updates/update_version.h"

#include <algorithm>
#include <charconv>

#include "base/text.h"

namespace tr::updates {

namespace {

bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept: "1..2" gives three parts and an empty text gives one, so the callers'
// checks can refuse them. The parts are views into the caller's text.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

Result<std::uint64_t> number(std::string_view text, std::string_view whole) {
  if (!is_digits(text) || (text.size() > 1 && text.front() == '0'))
    return fail(format("{} is not a semantic version", whole));
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Digits alone can still be too large: 18446744073709551616 is one above the 64-bit maximum and
  // fails instead of wrapping.
  if (error != std::errc() || end != text.data() + text.size())
    return fail(format("{} is not a semantic version", whole));
  return value;
}

}  // namespace

Result<SemVersion> parse_sem_version(std::string_view text) {
  SemVersion version;
  std::string_view rest = text;
  // The plus comes first because build metadata may contain dashes: in "1.2.3+a-b" the dash must
  // not start a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    for (auto part : split(build, '.'))
      if (!is_identifier(part)) return fail(format("{} is not a semantic version", text));
    version.build = std::string(build);
    rest = rest.substr(0, plus);
  }
  // Only the first dash separates; "1.0.0-x-y.1" gives the identifiers "x-y" and "1".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (auto part : split(rest.substr(dash + 1), '.')) {
      // Leading zeros are refused in all-digit identifiers only: "01" fails, while "0" and "01a"
      // pass.
      if (!is_identifier(part) || (is_digits(part) && part.size() > 1 && part.front() == '0'))
        return fail(format("{} is not a semantic version", text));
      version.pre_release.emplace_back(part);
    }
    rest = rest.substr(0, dash);
  }
  const auto numbers = split(rest, '.');
  if (numbers.size() != 3) return fail(format("{} is not a semantic version", text));
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (std::size_t i = 0; i < 3; ++i) {
    auto value = number(numbers[i], text);
    if (!value) return fail(value.error());
    *fields[i] = *value;
  }
  return version;
}

std::strong_ordering compare_versions(const SemVersion& a, const SemVersion& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A release ranks above every pre-release of the same numbers.
  if (a.pre_release.empty() && b.pre_release.empty()) return std::strong_ordering::equal;
  if (a.pre_release.empty()) return std::strong_ordering::greater;
  if (b.pre_release.empty()) return std::strong_ordering::less;
  const std::size_t shared = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < shared; ++i) {
    const std::string& x = a.pre_release[i];
    const std::string& y = b.pre_release[i];
    const bool x_number = is_digits(x);
    const bool y_number = is_digits(y);
    if (x_number && y_number) {
      // No leading zeros, so the longer text is the larger number.
      if (auto c = x.size() <=> y.size(); c != 0) return c;
      // At equal length text order is number order, as in "19" before "21". Nothing is converted,
      // so identifiers too long for 64 bits compare correctly too.
      if (auto c = x.compare(y) <=> 0; c != 0) return c;
    } else if (x_number != y_number) {
      return x_number ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = x.compare(y) <=> 0; c != 0) {
      return c;
    }
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

}  // namespace tr::updates
