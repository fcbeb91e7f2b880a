// Semantic versions (MAJOR.MINOR.PATCH, an optional pre-release and build metadata) and their
// precedence. Pure functions; any thread; a text that is not a version fails with the reason.
#pragma once

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tr::updates {

struct SemVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers, none for a release
  std::string build;                      // kept as written; no part in precedence
};

Result<SemVersion> parse_sem_version(std::string_view text);

// Precedence: the three numbers, then a release above its pre-releases, then the pre-release
// identifiers one by one (numbers by value and below words, words by ASCII order, a shorter
// list below a longer one it begins). Build metadata is ignored.
std::strong_ordering compare_versions(const SemVersion& a, const SemVersion& b);

}  // namespace tr::updates
