/*
 * Reads JSON text through a single cursor, m_index, without building a tree unless take_value is
 * asked for one. peek names the kind of the next value from its first character, and the take
 * functions and container steps then move the cursor past what they accept. skip and take_value
 * handle nested values by calling themselves through elements and members. Failures are texts
 * carrying the line and column of the cursor, so where it stands at a failure is part of the
 * result. ValueSource answers the same kind question for a value already parsed.
 */
#include "settings/json_source.h"

#include <algorithm>
#include <limits>

#include "base/text.h"

namespace tr::settings::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// ---- Positions ---------------------------------------------------------------------------

std::string TextSource::at(std::size_t index, std::string_view message) const {
  const std::string_view before = m_text.substr(0, index);
  const std::size_t newline = before.rfind('\n');
  const std::size_t line_start = newline == std::string_view::npos ? 0 : newline + 1;
  // Counting stops at line_start, which takes in the newline that ended the previous line.
  const auto line = 1 + std::count(before.begin(), before.begin() + line_start, '\n');
  return format("{} at line {} column {}", message, line, index - line_start);
}

// Points at the last character consumed, which suits a value that was read and then refused.
std::string TextSource::error(std::string_view message) const { return at(m_index, message); }

std::string TextSource::peek_error(std::string_view message) const {
  // Points at the character not yet consumed, one further than error(). At the end of the text
  // there is none, so the position is held to the text's size.
  return at(std::min(m_text.size(), m_index + 1), message);
}

void TextSource::skip_whitespace() {
  while (!at_end()) {
    const char c = current();
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
    ++m_index;
  }
}

// ---- Scalars -----------------------------------------------------------------------------

Result<Kind> TextSource::peek() {
  // The cursor is left on the value's first character, so a repeated peek gives the same answer.
  skip_whitespace();
  if (at_end()) return fail(peek_error("EOF while parsing a value"));
  switch (current()) {
    case 'n': return Kind::Null;
    // The first letter alone decides: `tax` is answered as Bool here, and the rest of the word is
    // not looked at.
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (current() == '-' || is_digit(current())) return Kind::Number;
      return fail(peek_error("expected value"));
  }
}

std::string TextSource::invalid_type(std::string_view expected) {
  // Consumes a scalar so that the message can show the value found and the position lies behind
  // it. If the value itself is malformed, that error is returned in place of the type error.
  auto kind = peek();
  if (!kind) return std::move(kind.error());
  Json found;
  switch (*kind) {
    case Kind::Null:
      if (auto status = take_null(); !status) return std::move(status.error());
      break;
    case Kind::Bool: {
      auto value = take_bool();
      if (!value) return std::move(value.error());
      found = *value;
      break;
    }
    case Kind::Number: {
      auto value = take_number();
      if (!value) return std::move(value.error());
      found = std::move(*value);
      break;
    }
    case Kind::String: {
      auto value = take_string();
      if (!value) return std::move(value.error());
      found = std::move(*value);
      break;
    }
    // Containers are not read: an empty one goes into the message and the cursor stays before the
    // opening bracket.
    case Kind::Array: found = Json::array(); break;
    case Kind::Object: found = Json::object(); break;
  }
  return error(shell::invalid_type(found, expected));
}

// ---- Containers --------------------------------------------------------------------------

Status TextSource::enter() {
  // Bounds the nesting, and with it how deep skip and take_value can recurse. The check comes
  // before either counter moves, so a refused container leaves both unchanged.
  if (m_depth >= kMaxDepth) return fail(peek_error("recursion limit exceeded"));
  ++m_depth;
  // Steps over the opening bracket without looking at it; the caller must already know from peek
  // that one is there.
  ++m_index;
  return {};
}

Result<bool> TextSource::has_next_element(bool& first) {
  skip_whitespace();
  if (at_end()) return fail(peek_error("EOF while parsing a list"));
  // The bracket is not consumed here, but left for end_array.
  if (current() == ']') return false;
  // No comma is expected before the first element. For `[,1]` this answers true, and reading the
  // element then fails with "expected value".
  if (first) {
    first = false;
    return true;
  }
  if (current() != ',') return fail(peek_error("expected `,` or `]`"));
  ++m_index;
  skip_whitespace();
  if (at_end()) return fail(peek_error("EOF while parsing a value"));
  // Checked here because a comma promises another element: `[1,]` fails.
  if (current() == ']') return fail(peek_error("trailing comma"));
  return true;
}

Status TextSource::end_array() {
  skip_whitespace();
  if (at_end()) return fail(peek_error("EOF while parsing a list"));
  if (current() == ']') {
    ++m_index;
    return {};
  }
  // A comma here means that the caller stopped before the array did, as with an element limit.
  // With a limit of two, `[1,2,3]` fails with "trailing characters" at the 3, and `[1,2,]` with
  // "trailing comma".
  if (current() == ',') {
    ++m_index;
    skip_whitespace();
    if (!at_end() && current() == ']') return fail(peek_error("trailing comma"));
  }
  return fail(peek_error("trailing characters"));
}

Result<std::optional<std::string>> TextSource::next_key(bool& first) {
  skip_whitespace();
  if (at_end()) return fail(peek_error("EOF while parsing an object"));
  // No key means the object is over; the brace stays for end_object.
  if (current() == '}') return std::nullopt;
  if (first) {
    first = false;
  } else if (current() == ',') {
    ++m_index;
    skip_whitespace();
    if (at_end()) return fail(peek_error("EOF while parsing a value"));
    if (current() == '}') return fail(peek_error("trailing comma"));
  } else {
    return fail(peek_error("expected `,` or `}`"));
  }
  // Also catches a comma before the first member, as in `{,"a":1}`.
  if (current() != '"') return fail(peek_error("key must be a string"));
  auto key = take_string();
  if (!key) return fail(std::move(key.error()));
  return std::optional<std::string>(std::move(*key));
}

Status TextSource::colon() {
  skip_whitespace();
  if (at_end()) return fail(peek_error("EOF while parsing an object"));
  if (current() != ':') return fail(peek_error("expected `:`"));
  ++m_index;
  return {};
}

Status TextSource::end_object() {
  skip_whitespace();
  if (at_end()) return fail(peek_error("EOF while parsing an object"));
  if (current() == '}') {
    ++m_index;
    return {};
  }
  // Unlike end_array, reports the comma without looking at what follows it.
  if (current() == ',') return fail(peek_error("trailing comma"));
  return fail(peek_error("trailing characters"));
}

// ---- Whole values ------------------------------------------------------------------------

Status TextSource::skip() {
  // A skipped value is still read piece by piece, so broken JSON under an ignored key fails as it
  // would elsewhere.
  auto kind = peek();
  if (!kind) return fail(std::move(kind.error()));
  switch (*kind) {
    case Kind::Null: return take_null();
    case Kind::Bool: {
      auto value = take_bool();
      if (!value) return fail(std::move(value.error()));
      return {};
    }
    case Kind::Number: {
      auto value = take_number();
      if (!value) return fail(std::move(value.error()));
      return {};
    }
    case Kind::String: {
      auto value = take_string();
      if (!value) return fail(std::move(value.error()));
      return {};
    }
    case Kind::Array: {
      std::size_t count = 0;
      // The largest size_t stands for no limit on the number of elements.
      return elements(std::numeric_limits<std::size_t>::max(), count,
                      [](TextSource& element) { return element.skip(); });
    }
    case Kind::Object:
      return members([](std::string_view) { return Status{}; },
                     [](std::string_view, TextSource& value) { return value.skip(); });
  }
  return {};
}

Result<Json> TextSource::take_value() {
  auto kind = peek();
  if (!kind) return fail(std::move(kind.error()));
  switch (*kind) {
    case Kind::Null: {
      if (auto status = take_null(); !status) return fail(std::move(status.error()));
      return Json();
    }
    case Kind::Bool: {
      auto value = take_bool();
      if (!value) return fail(std::move(value.error()));
      return Json(*value);
    }
    case Kind::Number: return take_number();
    case Kind::String: {
      auto value = take_string();
      if (!value) return fail(std::move(value.error()));
      return Json(std::move(*value));
    }
    case Kind::Array: {
      Json out = Json::array();
      std::size_t count = 0;
      auto status = elements(std::numeric_limits<std::size_t>::max(), count,
                             [&out](TextSource& element) -> Status {
                               auto value = element.take_value();
                               if (!value) return fail(std::move(value.error()));
                               out.push_back(std::move(*value));
                               return {};
                             });
      if (!status) return fail(std::move(status.error()));
      return out;
    }
    case Kind::Object: {
      Json out = Json::object();
      auto status = members([](std::string_view) { return Status{}; },
                            [&out](std::string_view key, TextSource& member) -> Status {
                              auto value = member.take_value();
                              if (!value) return fail(std::move(value.error()));
                              // A key given twice keeps its later value: `{"a":1,"a":2}` gives 2.
                              out[std::string(key)] = std::move(*value);
                              return {};
                            });
      if (!status) return fail(std::move(status.error()));
      return out;
    }
  }
  return Json();
}

Status TextSource::finish() {
  // Meant for after the top-level value: whitespace may follow it, but `{} x` fails.
  skip_whitespace();
  if (!at_end()) return fail(peek_error("trailing characters"));
  return {};
}

// ---- Values ------------------------------------------------------------------------------

Result<Kind> ValueSource::peek() const {
  // Doesn't fail or move anything; the Result type lets the reader templates treat both sources
  // alike. The three number types count as one kind, leaving range and sign to the reader of the
  // number.
  switch (json().type()) {
    case Json::value_t::boolean: return Kind::Bool;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return Kind::Number;
    case Json::value_t::string: return Kind::String;
    case Json::value_t::array: return Kind::Array;
    case Json::value_t::object: return Kind::Object;
    default: return Kind::Null;
  }
}

}  // namespace tr::settings::detail
