// Reading command arguments out of JSON: the request-body parser and the JSON reader's
// messages, shared by every argument reader (the shell's own and the record readers of the
// subsystems). Pure functions and values; any thread; failures are the message texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "shell/invoke.h"

namespace tr::shell {

// ---- Parsing a request body -------------------------------------------------------------
//
// nlohmann::json keeps only the last value of a key that an object gives twice, yet a record
// reader must fail with "duplicate field `x`". So the body is parsed by our own SAX builder,
// which keeps the last value as usual and notes every repeated key. The notes travel inside
// the parsed value itself, so they reach the readers through `Invoke::args` unchanged:
//
//   when the top-level value is an object and some object of the body repeats a key, the
//   top-level object gets one extra member named `kRepeatedKeys` (it starts with a NUL
//   character, so no argument key can be it), holding
//       { "<JSON pointer of the object>": ["<key>", ...], ... }
//   with the keys in the order their second occurrence appears. A member of that name sent by
//   the page is dropped. Bodies without repeated keys parse to exactly what nlohmann gives.
//
// A body that is not JSON fails with
//   "invalid args: the request body is not JSON (<parser message>)".
inline const std::string kRepeatedKeys{"\0repeatedKeys", 13};

Result<Json> parse_args_json(std::string_view body);

// The work the last parse_args_json on this thread did to note repeated keys, in notes and
// keys looked at; it grows with the body's size, never with its square. For tests.
std::size_t last_parse_note_steps();

// A value inside a parsed body, with where it sits, so a record reader can ask which of its
// fields the object gave twice. Holds references: the body must outlive it.
class ArgValue {
 public:
  // `notes` is the body's repeated-keys table (nullptr: none); `pointer` locates `json` in it.
  explicit ArgValue(const Json& json, const Json* notes = nullptr, std::string pointer = {});

  // The argument `key` of an invoke's JSON body, carrying the body's notes; nothing when the
  // body is not an object or has no such key.
  static std::optional<ArgValue> argument(const Json& args, std::string_view key);

  const Json& json() const { return *m_json; }
  // The member `key` of an object, or the element `index` of an array; nothing when absent.
  std::optional<ArgValue> member(std::string_view key) const;
  std::optional<ArgValue> element(std::size_t index) const;

  // The first of `fields` that this object gave twice (in the order the repeats appeared).
  std::optional<std::string> repeated_field(std::span<const std::string_view> fields) const;
  std::optional<std::string> repeated_field(std::initializer_list<std::string_view> fields) const {
    return repeated_field(std::span<const std::string_view>(fields.begin(), fields.size()));
  }

 private:
  const Json* m_json;
  const Json* m_notes;
  std::string m_pointer;
};

// ---- The JSON reader's messages ----------------------------------------------------------

// How a found value is named: null, boolean `true`, integer `-1`, floating point `1.5`,
// string "text", sequence, map.
std::string describe_found(const Json& found);

// The names of the expected kinds, as the messages give them.
namespace expect {
inline constexpr std::string_view text = "a string";
inline constexpr std::string_view boolean = "a boolean";
inline constexpr std::string_view f64 = "f64";
inline constexpr std::string_view u32 = "u32";
inline constexpr std::string_view usize = "usize";
inline constexpr std::string_view sequence = "a sequence";
inline constexpr std::string_view map = "a map";
}  // namespace expect

// "invalid type: {found}, expected {expected}" and "invalid value: {found}, expected {expected}".
std::string invalid_type(const Json& found, std::string_view expected);
std::string invalid_value(const Json& found, std::string_view expected);
// Inside records: "missing field `{}`", "duplicate field `{}`", "invalid length {}, expected {}".
std::string missing_field(std::string_view field);
std::string duplicate_field(std::string_view field);
std::string invalid_length(std::size_t length, std::string_view expected);

// The shell's argument failure: "invalid args `{key}` for command `{command}`: {detail}".
std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail);

// ---- Value readers: the failure is the reader's message (the detail) ---------------------

Result<std::string> text_from_json(const Json& value);
Result<bool> bool_from_json(const Json& value);
Result<double> number_from_json(const Json& value);  // any JSON number
Result<std::uint32_t> u32_from_json(const Json& value);
Result<std::size_t> index_from_json(const Json& value);  // a non-negative integer
Result<std::vector<std::size_t>> indexes_from_json(const Json& value);

}  // namespace tr::shell
