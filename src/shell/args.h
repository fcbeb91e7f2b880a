// The argument readers of page commands: keyed arguments out of an invoke's JSON body, and the
// raw bodies (RGBA pictures, PNG files) with their headers. Pure functions; any thread.
// Each answers the value or the failure text the page receives; nothing else happens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/invoke.h"
#include "shell/json_args.h"
#include "shell/region.h"

namespace tr::shell {

// ---- Keyed arguments ----------------------------------------------------------------------
//
// `key` is the camelCase key of the JSON body. Every failure reads
//   "invalid args `{key}` for command `{command}`: {detail}"
// where the detail is "command {command} missing required key {key}" for a required key that
// is missing, "command {command} expected a value for key {key} but the IPC call used a bytes
// payload" when the invoke carries a raw body, or else the JSON reader's message.
// For the optional readers a missing key and null are both absent.

Result<std::string> read_text(const Invoke& invoke, std::string_view key);
Result<bool> read_bool(const Invoke& invoke, std::string_view key);
Result<double> read_number(const Invoke& invoke, std::string_view key);
Result<std::uint32_t> read_u32(const Invoke& invoke, std::string_view key);
Result<std::size_t> read_index(const Invoke& invoke, std::string_view key);
Result<std::vector<std::size_t>> read_indexes(const Invoke& invoke, std::string_view key);
Result<std::optional<std::string>> read_optional_text(const Invoke& invoke, std::string_view key);
Result<std::optional<bool>> read_optional_bool(const Invoke& invoke, std::string_view key);
Result<std::optional<std::uint32_t>> read_optional_u32(const Invoke& invoke,
                                                       std::string_view key);
// {"x","y","w","h"} in any order (other keys ignored) or [x, y, w, h].
Result<Region> read_region(const Invoke& invoke, std::string_view key);

// A Region out of a JSON value; the failure is the reader's message.
Result<Region> region_from_json(const ArgValue& value);

// For record readers elsewhere: the value under `key` (nothing for an absent optional one),
// or the "invalid args" failure for a raw body or a missing required key.
Result<std::optional<ArgValue>> argument_value(const Invoke& invoke, std::string_view key,
                                               bool required);

// Reads a required argument with `reader` (ArgValue -> Result<T>, failing with a detail) and
// wraps its failure as the shell's "invalid args" text.
template <class Reader>
auto read_argument(const Invoke& invoke, std::string_view key, Reader&& reader)
    -> decltype(reader(std::declval<const ArgValue&>())) {
  auto value = argument_value(invoke, key, true);
  if (!value) return fail(std::move(value.error()));
  auto out = reader(**value);
  if (!out) return fail(invalid_args(invoke.command, key, out.error()));
  return out;
}

// The same for an optional argument: a missing key or null gives nothing.
template <class Reader>
auto read_optional_argument(const Invoke& invoke, std::string_view key, Reader&& reader)
    -> Result<std::optional<typename decltype(reader(std::declval<const ArgValue&>()))::value_type>> {
  auto value = argument_value(invoke, key, false);
  if (!value) return fail(std::move(value.error()));
  if (!*value || (*value)->json().is_null()) return std::nullopt;
  auto out = reader(**value);
  if (!out) return fail(invalid_args(invoke.command, key, out.error()));
  return std::move(*out);
}

// ---- Raw bodies ----------------------------------------------------------------------------

// A flattened picture: width × height RGBA pixels, rows top to bottom. `pixels` views exactly
// width × height × 4 bytes of the invoke's body (extra bytes of a longer body are left out);
// it lives as long as the invoke.
struct RgbaBody {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> pixels;
};

// Reads `x-width`, then `x-height` ("missing or invalid x-width header"), then requires a raw
// body ("expected raw image bytes") of at least width × height × 4 bytes ("image bytes don't
// match the given size").
Result<RgbaBody> read_rgba_body(const Invoke& invoke);

// The optional headers of save_rgba, each absent when missing or unreadable (never a failure).
// `format` and `compression` are the raw texts (only visible ASCII and tab); `max_size` is in
// kilobytes.
struct SaveHeaders {
  std::optional<std::string> format;
  std::optional<std::string> compression;
  std::optional<std::uint32_t> max_size;
};
SaveHeaders read_save_headers(const Invoke& invoke);

// The PNG file bytes of a raw body (not decoded); a JSON body fails with "expected PNG bytes".
// The bytes live as long as the invoke.
Result<std::span<const std::uint8_t>> read_png_body(const Invoke& invoke);

// A header value as an unsigned 32-bit number: non-empty, an optional leading '+', then decimal
// digits only, below 2^32. No blanks are trimmed.
std::optional<std::uint32_t> parse_u32_header(std::string_view value);

}  // namespace tr::shell
