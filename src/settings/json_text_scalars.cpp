// The scalars of JSON text: literals, strings with their escapes, and numbers read the way
// the text reader's messages describe them.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "settings/json_source.h"

namespace tr::settings::detail {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Encodes by size: one byte below 0x80, two below 0x800, three below 0x10000, four above. U+20AC
// takes the three-byte branch and gives e2 82 ac. take_string joins surrogate pairs before
// calling, so no lone surrogate gets encoded here.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xc0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    out += static_cast<char>(0xe0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Matches the rest of a literal whose first letter the caller has already consumed. Each character
// is consumed before it is compared, so a mismatch is reported just past the offending character.
// What follows the literal is not looked at: "truex" succeeds here and leaves the x for the next
// read.
Status TextSource::ident(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return fail(error("EOF while parsing a value"));
    const char c = current();
    ++m_index;
    if (c != expected) return fail(error("expected ident"));
  }
  return {};
}

// Call only after peek() has named a Bool: current() does not check for the end of the text, and
// any first character but 't' is taken as the start of "false".
Result<bool> TextSource::take_bool() {
  const bool value = current() == 't';
  ++m_index;
  if (auto status = ident(value ? "rue" : "alse"); !status) return fail(std::move(status.error()));
  return value;
}

Status TextSource::take_null() {
  ++m_index;
  return ident("ull");
}

Result<std::uint32_t> TextSource::hex_escape() {
  if (m_text.size() - m_index < 4) {
    m_index = m_text.size();
    return fail(error("EOF while parsing a string"));
  }
  std::uint32_t value = 0;
  bool valid = true;
  for (int i = 0; i < 4; ++i) {
    const int digit = hex_value(m_text[m_index + i]);
    // A bad digit counts as 0 and the loop goes on, so the whole escape is consumed and the
    // failure is placed after all four characters. Valid digits accumulate in base 16: "00e9" runs
    // 0, 0, 14, 233.
    if (digit < 0) valid = false;
    value = value * 16 + static_cast<std::uint32_t>(std::max(digit, 0));
  }
  m_index += 4;
  if (!valid) return fail(error("invalid escape"));
  return value;
}

Result<std::string> TextSource::take_string() {
  ++m_index;  // the opening quote
  std::string out;
  for (;;) {
    const std::size_t run = m_index;
    // Plain bytes are copied in one run up to a quote, a backslash or a control character. Without
    // the unsigned cast, bytes from 0x80 up would be negative where char is signed, and non-ASCII
    // text would be refused as control characters.
    while (!at_end() && current() != '"' && current() != '\\' &&
           static_cast<unsigned char>(current()) >= 0x20)
      ++m_index;
    out.append(m_text.substr(run, m_index - run));
    if (at_end()) return fail(error("EOF while parsing a string"));
    const char c = current();
    ++m_index;
    if (c == '"') return out;
    if (c != '\\') return fail(error("control character (\\u0000-\\u001F) found while parsing a string"));

    if (at_end()) return fail(error("EOF while parsing a string"));
    const char escape = current();
    ++m_index;
    switch (escape) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        auto unit = hex_escape();
        if (!unit) return fail(std::move(unit.error()));
        std::uint32_t code_point = *unit;
        // A low surrogate can only be the second half of a pair, so one that comes first is
        // refused.
        if (code_point >= 0xdc00 && code_point <= 0xdfff)
          return fail(error("lone leading surrogate in hex escape"));
        if (code_point >= 0xd800 && code_point <= 0xdbff) {
          for (char expected : {'\\', 'u'}) {
            if (at_end()) return fail(error("EOF while parsing a string"));
            const char next = current();
            ++m_index;
            if (next != expected) return fail(error("unexpected end of hex escape"));
          }
          auto low = hex_escape();
          if (!low) return fail(std::move(low.error()));
          if (*low < 0xdc00 || *low > 0xdfff)
            return fail(error("lone leading surrogate in hex escape"));
          code_point = 0x10000 + ((code_point - 0xd800) << 10) + (*low - 0xdc00);
        }
        append_utf8(out, code_point);
        break;
      }
      default:
        return fail(error("invalid escape"));
    }
  }
}

// Scans the lexeme by the JSON grammar first and converts it afterwards, so from_chars only sees
// text already known to be well formed. Call after peek() has named a Number, since the first
// character is read unchecked.
Result<Json> TextSource::take_number() {
  const std::size_t start = m_index;
  const bool negative = current() == '-';
  if (negative) ++m_index;
  if (at_end()) return fail(error("EOF while parsing a value"));
  const char first = current();
  ++m_index;
  if (first == '0') {
    // A leading zero must stand alone in the integer part: "0.5" passes, "01" is refused.
    if (!at_end() && is_digit(current())) return fail(peek_error("invalid number"));
  } else if (is_digit(first)) {
    while (!at_end() && is_digit(current())) ++m_index;
  } else {
    return fail(error("invalid number"));
  }
  bool is_float = false;
  bool negative_exponent = false;
  if (!at_end() && current() == '.') {
    ++m_index;
    is_float = true;
    if (at_end()) return fail(peek_error("EOF while parsing a value"));
    if (!is_digit(current())) return fail(peek_error("invalid number"));
    while (!at_end() && is_digit(current())) ++m_index;
  }
  if (!at_end() && (current() == 'e' || current() == 'E')) {
    ++m_index;
    is_float = true;
    if (!at_end() && (current() == '+' || current() == '-')) {
      negative_exponent = current() == '-';
      ++m_index;
    }
    if (at_end()) return fail(error("EOF while parsing a value"));
    if (!is_digit(current())) {
      // Steps over the offending character because error() reports the place just after what has
      // been read.
      ++m_index;
      return fail(error("invalid number"));
    }
    while (!at_end() && is_digit(current())) ++m_index;
  }
  const std::string_view lexeme = m_text.substr(start, m_index - start);

  if (!is_float) {
    const std::string_view digits = lexeme.substr(negative ? 1 : 0);
    std::uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
    if (ec == std::errc() && end == digits.data() + digits.size()) {
      // Non-negative integers stay unsigned, so values up to 18446744073709551615 are kept
      // exactly.
      if (!negative) return Json(magnitude);
      if (magnitude == 0) return Json(-0.0);  // "-0" reads as a floating-point zero
      // The limit is 2^63, the magnitude of the smallest int64. The unsigned subtraction wraps and
      // the cast then gives the negative value: 5 becomes 2^64 - 5, which is -5. A larger negative
      // magnitude falls through to the floating-point read.
      if (magnitude <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1)
        return Json(static_cast<std::int64_t>(0 - magnitude));
    }
    // Too large for a 64-bit integer: read as a floating-point number.
  }
  double value = 0;
  auto [end, ec] = std::from_chars(lexeme.data(), lexeme.data() + lexeme.size(), value);
  // from_chars gives the same error for overflow and underflow, so the exponent's sign decides:
  // "1e-400" becomes zero, while "1e400" fails.
  if (ec == std::errc::result_out_of_range && negative_exponent) {
    value = negative ? -0.0 : 0.0;  // too small: zero
  } else if (ec != std::errc() || !std::isfinite(value)) {
    return fail(error("number out of range"));
  }
  return Json(value);
}

}  // namespace tr::settings::detail
