#include "settings/json_writer.h"

#include "settings/settings_json.h"

namespace tr::settings {

namespace {

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when it is not one.
std::size_t utf8_sequence(std::string_view bytes) {
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  if (b0 < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // allowed range of the second byte
  if (b0 >= 0xc2 && b0 <= 0xdf) {
    length = 2;
  } else if (b0 >= 0xe0 && b0 <= 0xef) {
    length = 3;
    if (b0 == 0xe0) low = 0xa0;   // no overlong forms
    if (b0 == 0xed) high = 0x9f;  // no surrogates
  } else if (b0 >= 0xf0 && b0 <= 0xf4) {
    length = 4;
    if (b0 == 0xf0) low = 0x90;
    if (b0 == 0xf4) high = 0x8f;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  if (bytes.size() < length) return 0;
  const auto b1 = static_cast<unsigned char>(bytes[1]);
  if (b1 < low || b1 > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80 || b > 0xbf) return 0;
  }
  return length;
}

// Appends a JSON string: quotes, backslashes and control characters escaped, everything else
// as UTF-8. Bytes that are not UTF-8 (which no reader lets into the record) become U+FFFD.
void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  while (!text.empty()) {
    const auto c = static_cast<unsigned char>(text[0]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence(text);
      if (length == 0) {
        out += "\xef\xbf\xbd";
        text.remove_prefix(1);
      } else {
        out.append(text.substr(0, length));
        text.remove_prefix(length);
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xf];
        } else {
          out += static_cast<char>(c);
        }
    }
    text.remove_prefix(1);
  }
  out += '"';
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t length = utf8_sequence(bytes);
    if (length == 0) return false;
    bytes.remove_prefix(length);
  }
  return true;
}

namespace detail {

void TextSink::key(std::string_view name) {
  next_member();
  append_string(m_out, name);
  m_out += m_pretty ? ": " : ":";
  m_after_key = true;
}

void TextSink::string(std::string_view value) {
  before_value();
  append_string(m_out, value);
}

void TextSink::path(const std::filesystem::path& value) {
  if (!is_valid_utf8(value.native())) m_bad_path = true;
  string(value.native());
}

Result<std::string> TextSink::finish() {
  if (m_bad_path) return fail(std::string(kInvalidPathText));
  return std::move(m_out);
}

void TextSink::scalar(std::string_view text) {
  before_value();
  m_out += text;
}

void TextSink::open(char bracket) {
  before_value();
  m_out += bracket;
  m_has_members.push_back(false);
}

void TextSink::close(char bracket) {
  const bool had = m_has_members.back();
  m_has_members.pop_back();
  if (m_pretty && had) new_line();
  m_out += bracket;
}

// Separates a member or element from the one before it.
void TextSink::next_member() {
  if (m_has_members.back()) m_out += ',';
  m_has_members.back() = true;
  if (m_pretty) new_line();
}

void TextSink::before_value() {
  if (m_after_key)
    m_after_key = false;
  else if (!m_has_members.empty())
    next_member();  // an array element
}

void TextSink::new_line() {
  m_out += '\n';
  m_out.append(2 * m_has_members.size(), ' ');
}

nlohmann::json* ValueSink::place(nlohmann::json value) {
  if (m_stack.empty()) {
    m_root = std::move(value);
    return &m_root;
  }
  nlohmann::json& top = *m_stack.back();
  if (top.is_array()) {
    top.push_back(std::move(value));
    return &top.back();
  }
  nlohmann::json& slot = top[m_key];
  slot = std::move(value);
  return &slot;
}

}  // namespace detail

}  // namespace tr::settings
