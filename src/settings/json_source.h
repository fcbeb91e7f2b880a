// The two inputs the settings readers walk: JSON text, read strictly as it streams by with the
// position of every failure, and a JSON value already parsed (with the command channel's notes
// on repeated keys). Both offer the same calls, so one set of record readers serves both.
// Internal to the settings readers; single thread per source; failures are message texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/json_args.h"

namespace tr::settings::detail {

using Json = nlohmann::json;

// What the next value is, judged by its first character (text) or its type (value).
enum class Kind { Null, Bool, Number, String, Array, Object };

// Deeper nesting than this (arrays and objects, skipped values included) is refused.
inline constexpr std::size_t kMaxDepth = 128;

// JSON text. Every failure text ends " at line {L} column {C}"; the column counts bytes from
// the start of the line, as the text reader's messages always have.
class TextSource {
 public:
  explicit TextSource(std::string_view text) : m_text(text) {}

  // A failure just after what has been read, or at the next character.
  std::string error(std::string_view message) const;
  std::string peek_error(std::string_view message) const;

  // Skips whitespace and names the next value without reading it.
  Result<Kind> peek();
  Result<bool> take_bool();
  Status take_null();
  Result<std::string> take_string();
  Result<Json> take_number();  // an unsigned or signed integer, or a floating-point number
  // Reads past a scalar to name it, then gives "invalid type: {found}, expected {expected}";
  // a malformed scalar gives its own syntax failure instead.
  std::string invalid_type(std::string_view expected);
  // Reads any well-formed value and drops it.
  Status skip();
  // Reads any value into a tree (the last value of a repeated key wins).
  Result<Json> take_value();
  // After the top-level value only whitespace may follow.
  Status finish();

  // Text gives neither: repeats are found as the members stream by.
  std::optional<std::size_t> object_size() const { return std::nullopt; }
  std::optional<std::string> repeated_field(std::span<const std::string_view>) const {
    return std::nullopt;
  }

  // Reads the elements of an array (the next value), at most `max` of them, each through
  // on_element(TextSource&) -> Status; answers how many were read.
  template <class OnElement>
  Status elements(std::size_t max, std::size_t& count, OnElement&& on_element) {
    count = 0;
    if (auto entered = enter(); !entered) return entered;
    bool first = true;
    Status status;
    while (count < max) {
      auto more = has_next_element(first);
      if (!more) {
        status = fail(std::move(more.error()));
        break;
      }
      if (!*more) break;
      status = on_element(*this);
      if (!status) break;
      ++count;
    }
    --m_depth;
    if (!status) return status;
    return end_array();
  }

  // Reads the members of an object (the next value): on_key(name) -> Status right after each
  // name, then on_value(name, TextSource&) -> Status, which must read or skip the value.
  template <class OnKey, class OnValue>
  Status members(OnKey&& on_key, OnValue&& on_value) {
    if (auto entered = enter(); !entered) return entered;
    bool first = true;
    Status status;
    for (;;) {
      auto key = next_key(first);
      if (!key) {
        status = fail(std::move(key.error()));
        break;
      }
      if (!*key) break;
      if (status = on_key(std::string_view(**key)); !status) break;
      if (status = colon(); !status) break;
      if (status = on_value(std::string_view(**key), *this); !status) break;
    }
    --m_depth;
    if (!status) return status;
    return end_object();
  }

 private:
  std::string at(std::size_t index, std::string_view message) const;
  bool at_end() const { return m_index >= m_text.size(); }
  char current() const { return m_text[m_index]; }
  void skip_whitespace();
  Status enter();  // counts the depth and takes '[' or '{'
  Result<bool> has_next_element(bool& first);
  Status end_array();
  Result<std::optional<std::string>> next_key(bool& first);
  Status colon();
  Status end_object();
  Status ident(std::string_view rest);
  Result<std::uint32_t> hex_escape();

  std::string_view m_text;
  std::size_t m_index = 0;
  std::size_t m_depth = 0;
};

// A JSON value already parsed. Failure texts carry no position. Objects are walked in the
// value's own key order (ascending bytes).
class ValueSource {
 public:
  explicit ValueSource(shell::ArgValue value) : m_value(std::move(value)) {}

  std::string error(std::string_view message) const { return std::string(message); }

  Result<Kind> peek() const;
  Result<bool> take_bool() const { return json().get<bool>(); }
  Status take_null() const { return {}; }
  Result<std::string> take_string() const { return json().get<std::string>(); }
  Result<Json> take_number() const { return json(); }
  std::string invalid_type(std::string_view expected) const {
    return shell::invalid_type(json(), expected);
  }
  Status skip() const { return {}; }

  std::optional<std::size_t> object_size() const { return json().size(); }
  // The first of `fields` that the command channel saw twice in this object.
  std::optional<std::string> repeated_field(std::span<const std::string_view> fields) const {
    return m_value.repeated_field(fields);
  }

  template <class OnElement>
  Status elements(std::size_t max, std::size_t& count, OnElement&& on_element) const {
    const std::size_t length = json().size();
    for (count = 0; count < length && count < max; ++count) {
      ValueSource element(*m_value.element(count));
      if (auto status = on_element(element); !status) return status;
    }
    if (length > count)
      return fail(shell::invalid_length(length, "fewer elements in array"));
    return {};
  }

  template <class OnKey, class OnValue>
  Status members(OnKey&& on_key, OnValue&& on_value) const {
    for (const auto& item : json().items()) {
      const std::string& key = item.key();
      if (auto status = on_key(std::string_view(key)); !status) return status;
      ValueSource value(*m_value.member(key));
      if (auto status = on_value(std::string_view(key), value); !status) return status;
    }
    return {};
  }

 private:
  const Json& json() const { return m_value.json(); }

  shell::ArgValue m_value;
};

}  // namespace tr::settings::detail
