/*
 * Turns the JSON argument of a burst into Options and derives the mode and time limit from them.
 * Parsing settles only kinds and integer widths, so a rate of 7 or a limit of 90 seconds gets
 * through it and is refused by check_burst_options. The mode and limit functions check nothing
 * themselves, and in both `manual` wins over the other fields.
 */
#include "editor/burst/options.h"

#include <array>
#include <limits>
#include <string_view>
#include <utility>

#include "base/text.h"

namespace tr::editor::burst {

namespace {

// Serves both as the upper bound of the check and as the limit when no seconds are given.
constexpr std::uint32_t kLongestSeconds = 60;
constexpr std::uint32_t kManualLimitSeconds = 1800;

}  // namespace

BurstMode burst_mode(const Options& options) {
  if (options.manual) return BurstMode::Manual;
  if (options.per_second) return BurstMode::Timed;
  return BurstMode::OnChange;
}

std::uint32_t burst_limit_seconds(const Options& options) {
  if (options.manual) return kManualLimitSeconds;
  return options.seconds.value_or(kLongestSeconds);
}

Result<Options> check_burst_options(const Options& options) {
  if (options.per_second) {
    const std::uint8_t rate = *options.per_second;
    if (rate != 1 && rate != 2 && rate != 5 && rate != 10)
      return fail("Choose 1, 2, 5 or 10 frames a second.");
  }
  // Applies to a manual burst too, although burst_limit_seconds ignores the field then.
  if (options.seconds && (*options.seconds < 1 || *options.seconds > kLongestSeconds))
    return fail(tr::format("A burst can last up to {} seconds.", kLongestSeconds));
  return options;
}

Result<Options> options_from_json(const shell::ArgValue& value) {
  static constexpr std::array<std::string_view, 3> kFields = {"perSecond", "seconds", "manual"};
  const shell::Json& json = value.json();
  if (!json.is_object()) return fail(shell::invalid_type(json, "struct Options"));
  if (auto repeated = value.repeated_field(kFields)) return fail(shell::duplicate_field(*repeated));

  Options out;
  if (auto it = json.find("perSecond"); it != json.end() && !it->is_null()) {
    // A u8: the u32 reader tells a wrong kind from a negative number; a larger one is out of
    // range for a u8 as well.
    auto rate = shell::u32_from_json(*it);
    if (!rate && !it->is_number_integer()) return fail(shell::invalid_type(*it, "u8"));
    // A rate of 256 has to stop here, as the cast below would wrap it to 0. A negative integer
    // ends here as well, reported as a wrong value and not as a wrong type.
    if (!rate || *rate > std::numeric_limits<std::uint8_t>::max())
      return fail(shell::invalid_value(*it, "u8"));
    out.per_second = static_cast<std::uint8_t>(*rate);
  }
  if (auto it = json.find("seconds"); it != json.end() && !it->is_null()) {
    auto seconds = shell::u32_from_json(*it);
    if (!seconds) return fail(std::move(seconds.error()));
    out.seconds = *seconds;
  }
  if (auto it = json.find("manual"); it != json.end()) {
    auto manual = shell::bool_from_json(*it);  // null is refused
    if (!manual) return fail(std::move(manual.error()));
    out.manual = *manual;
  }
  return out;
}

}  // namespace tr::editor::burst
