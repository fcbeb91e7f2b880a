// The options of a burst as the overlay's burst card sends them, their check and what follows
// from them (the mode and the time limit). Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "base/result.h"
#include "shell/json_args.h"

namespace tr::editor::burst {

struct Options {
  std::optional<std::uint8_t> per_second;  // frames a second: 1, 2, 5 or 10
  std::optional<std::uint32_t> seconds;    // time limit, 1 to 60; none means 60
  bool manual = false;                     // frames only on demand

  friend bool operator==(const Options&, const Options&) = default;
};

enum class BurstMode { Manual, Timed, OnChange };

// Manual when `manual` is set (whatever the rate says), timed with a rate, else on-change.
BurstMode burst_mode(const Options& options);

// The real time limit: 1800 s for a manual burst, else `seconds`, else 60 s.
std::uint32_t burst_limit_seconds(const Options& options);

// The options unchanged, or the sentence of the first rule they break: a rate other than 1, 2,
// 5 or 10, then a time limit outside 1 to 60 seconds.
Result<Options> check_burst_options(const Options& options);

// The `options` argument: an object whose keys `perSecond` (0..255), `seconds` (u32) and
// `manual` (a boolean) may each be missing, the first two also null; unknown keys are ignored.
// The failure is the JSON reader's message.
Result<Options> options_from_json(const shell::ArgValue& value);

}  // namespace tr::editor::burst
