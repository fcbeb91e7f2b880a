/*
 * Turns the body of a page's command into typed values or the failure text the page gets, keeping
 * no state. The keyed readers pass through argument_value, which refuses raw bodies, then hand the
 * value to a JSON reader and wrap its message with command and key. The raw-body readers look at
 * headers and bytes instead; pixels and PNG bytes come back as views, so the invoke must outlive
 * them.
 */
#include "shell/args.h"

#include <array>
#include <limits>

#include "base/text.h"

namespace tr::shell {

Result<std::optional<ArgValue>> argument_value(const Invoke& invoke, std::string_view key,
                                               bool required) {
  // Checked before the key, so an optional argument fails on a raw body too instead of counting as
  // absent.
  if (invoke.raw) {
    return fail(invalid_args(
        invoke.command, key,
        format("command {} expected a value for key {} but the IPC call used a bytes payload",
               invoke.command, key)));
  }
  auto value = ArgValue::argument(invoke.args, key);
  if (!value && required) {
    return fail(invalid_args(invoke.command, key,
                             format("command {} missing required key {}", invoke.command, key)));
  }
  return value;
}

namespace {

// Adapts a reader of plain JSON values to the ArgValue readers take.
template <class T>
auto plain(Result<T> (*reader)(const Json&)) {
  return [reader](const ArgValue& value) { return reader(value.json()); };
}

}  // namespace

Result<std::string> read_text(const Invoke& invoke, std::string_view key) {
  return read_argument(invoke, key, plain(&text_from_json));
}

Result<bool> read_bool(const Invoke& invoke, std::string_view key) {
  return read_argument(invoke, key, plain(&bool_from_json));
}

Result<double> read_number(const Invoke& invoke, std::string_view key) {
  return read_argument(invoke, key, plain(&number_from_json));
}

Result<std::uint32_t> read_u32(const Invoke& invoke, std::string_view key) {
  return read_argument(invoke, key, plain(&u32_from_json));
}

Result<std::size_t> read_index(const Invoke& invoke, std::string_view key) {
  return read_argument(invoke, key, plain(&index_from_json));
}

Result<std::vector<std::size_t>> read_indexes(const Invoke& invoke, std::string_view key) {
  return read_argument(invoke, key, plain(&indexes_from_json));
}

Result<std::optional<std::string>> read_optional_text(const Invoke& invoke, std::string_view key) {
  // Null never reaches text_from_json: read_optional_argument answers nothing for it first.
  return read_optional_argument(invoke, key, plain(&text_from_json));
}

Result<std::optional<bool>> read_optional_bool(const Invoke& invoke, std::string_view key) {
  return read_optional_argument(invoke, key, plain(&bool_from_json));
}

Result<std::optional<std::uint32_t>> read_optional_u32(const Invoke& invoke,
                                                       std::string_view key) {
  return read_optional_argument(invoke, key, plain(&u32_from_json));
}

Result<Region> read_region(const Invoke& invoke, std::string_view key) {
  // Passed without plain, because region_from_json needs the ArgValue itself to ask for repeated
  // fields.
  return read_argument(invoke, key, &region_from_json);
}

Result<Region> region_from_json(const ArgValue& value) {
  static constexpr std::string_view kExpected = "struct Region";
  static constexpr std::array<std::string_view, 4> kFields = {"x", "y", "w", "h"};
  const Json& json = value.json();
  std::array<std::uint32_t, 4> parts{};

  if (json.is_array()) {
    // Elements are read in order; a short array fails once its elements run out, a long one
    // after the fourth.
    const std::size_t length = json.size();
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      // A bad value wins over a short length: with [1, 2] both are read and then length 2 is
      // reported, but a refused second element would fail with its own message.
      if (i >= length) return fail(invalid_length(length, "struct Region with 4 elements"));
      auto part = u32_from_json(json[i]);
      if (!part) return fail(std::move(part.error()));
      parts[i] = *part;
    }
    if (length > kFields.size()) return fail(invalid_length(length, "fewer elements in array"));
    return Region{parts[0], parts[1], parts[2], parts[3]};
  }

  if (json.is_object()) {
    // A field given twice is reported before any value is looked at; then the values of the
    // fields present, then the first missing field.
    if (auto repeated = value.repeated_field(kFields)) return fail(duplicate_field(*repeated));
    // Only the first gap is kept, and it is reported after the loop: given x and a refused h, the
    // failure is the one for h, not the missing y.
    std::optional<std::string_view> missing;
    for (std::size_t i = 0; i < kFields.size(); ++i) {
      auto it = json.find(kFields[i]);
      if (it == json.end()) {
        if (!missing) missing = kFields[i];
        continue;
      }
      auto part = u32_from_json(*it);
      if (!part) return fail(std::move(part.error()));
      parts[i] = *part;
    }
    if (missing) return fail(missing_field(*missing));
    return Region{parts[0], parts[1], parts[2], parts[3]};
  }

  return fail(invalid_type(json, kExpected));
}

// ---- Raw bodies ----------------------------------------------------------------------------

namespace {

// Header values are text only when every byte is visible ASCII, blank or tab.
bool is_header_text(std::string_view value) {
  // An empty value passes; bytes from 0x7f up fail, so text outside ASCII counts as unreadable.
  for (unsigned char c : value)
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) return false;
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<std::string> header_text(const Invoke& invoke, std::string_view name) {
  const std::string* value = invoke.header(name);
  // A missing header and an unreadable one look the same to the caller.
  if (!value || !is_header_text(*value)) return std::nullopt;
  return *value;
}

}  // namespace

std::optional<std::uint32_t> parse_u32_header(std::string_view value) {
  // One sign is dropped, so "+7" gives 7 while "+" and "++7" give none.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Testing after each digit keeps the number below 2^32 before the next multiplication, so 64
    // bits never overflow however long the text. 4294967295 passes; 4294967296 is refused at its
    // last digit.
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

Result<RgbaBody> read_rgba_body(const Invoke& invoke) {
  RgbaBody body;
  // Headers come before the body check, so a JSON body without them fails on x-width.
  for (auto [name, out] : {std::pair{"x-width", &body.width}, std::pair{"x-height", &body.height}}) {
    const std::string* value = invoke.header(name);
    std::optional<std::uint32_t> number;
    if (value) number = parse_u32_header(*value);
    if (!number) return fail(format("missing or invalid {} header", name));
    *out = *number;
  }
  if (!invoke.raw) return fail("expected raw image bytes");

  // width × height × 4 fits in 64 bits unless both sides are near 2^32.
  std::uint64_t pixels = std::uint64_t{body.width} * body.height;
  // Dividing the limit by 4 keeps pixels * 4 from wrapping to a small number that a short body
  // would satisfy. A 2 × 2 picture needs 16 bytes: 15 fail, 20 pass and the last 4 are left out. A
  // zero side needs none, so even an empty body passes.
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 ||
      pixels * 4 > std::numeric_limits<std::size_t>::max() || invoke.bytes.size() < pixels * 4)
    return fail("image bytes don't match the given size");
  body.pixels = std::span<const std::uint8_t>(invoke.bytes.data(), pixels * 4);
  return body;
}

SaveHeaders read_save_headers(const Invoke& invoke) {
  SaveHeaders out;
  out.format = header_text(invoke, "x-format");
  out.compression = header_text(invoke, "x-compression");
  // Blanks are trimmed here, unlike for the picture's sides, so " 500 " gives 500; "500k" leaves
  // the limit absent.
  if (auto max_size = header_text(invoke, "x-max-size"))
    out.max_size = parse_u32_header(trim_blanks(*max_size));
  return out;
}

Result<std::span<const std::uint8_t>> read_png_body(const Invoke& invoke) {
  // Only the kind of body is checked; an empty raw body gives an empty span.
  if (!invoke.raw) return fail("expected PNG bytes");
  return std::span<const std::uint8_t>(invoke.bytes.data(), invoke.bytes.size());
}

}  // namespace tr::shell
