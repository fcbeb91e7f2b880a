#include "shell/json_args.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <limits>
#include <vector>

#include "base/text.h"

namespace tr::shell {

namespace {

std::string pointer_token(std::string_view key) {
  std::string out;
  out.reserve(key.size() + 1);
  out += '/';
  for (char c : key) {
    if (c == '~')
      out += "~0";
    else if (c == '/')
      out += "~1";
    else
      out += c;
  }
  return out;
}

bool is_at_or_under(std::string_view pointer, std::string_view base) {
  return pointer == base || (starts_with(pointer, base) && pointer.size() > base.size() &&
                             pointer[base.size()] == '/');
}

// Builds the value like nlohmann's own DOM parser (the last value of a repeated key wins)
// and notes repeated keys per object, keyed by the object's JSON pointer.
class NotingBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  bool null() { return place(Json()) != nullptr; }
  bool boolean(bool v) { return place(Json(v)) != nullptr; }
  bool number_integer(number_integer_t v) { return place(Json(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return place(Json(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return place(Json(v)) != nullptr; }
  bool string(string_t& v) { return place(Json(std::move(v))) != nullptr; }
  bool binary(binary_t& v) { return place(Json::binary(std::move(v))) != nullptr; }
  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool key(string_t& k) {
    m_key = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const std::exception& e) {
    std::string_view what = e.what();
    // nlohmann prefixes its messages with "[json.exception.parse_error.NNN] ".
    if (starts_with(what, "[json.exception.")) {
      auto end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    m_error = std::string(what);
    return false;
  }

  const std::string& error() const { return m_error; }

  Json finish() {
    if (m_root.is_object()) {
      m_root.erase(kRepeatedKeys);
      // Notes about the page's own member of the reserved name went with it.
      const std::string reserved = pointer_token(kRepeatedKeys);
      for (auto it = m_notes.begin(); it != m_notes.end();) {
        if (is_at_or_under(it.key(), reserved))
          it = m_notes.erase(it);
        else
          ++it;
      }
      if (auto root = m_notes.find(""); root != m_notes.end()) {
        auto& keys = *root;
        keys.erase(std::remove(keys.begin(), keys.end(), Json(kRepeatedKeys)), keys.end());
        if (keys.empty()) m_notes.erase(root);
      }
      if (!m_notes.empty()) m_root[kRepeatedKeys] = std::move(m_notes);
    }
    return std::move(m_root);
  }

 private:
  struct Frame {
    Json* node;
    std::string pointer;
  };

  // Puts a value where the parse stands; answers it and its JSON pointer.
  Json* place(Json value, std::string* pointer_out = nullptr) {
    if (m_stack.empty()) {
      m_root = std::move(value);
      if (pointer_out) pointer_out->clear();
      return &m_root;
    }
    Frame& top = m_stack.back();
    if (top.node->is_array()) {
      top.node->push_back(std::move(value));
      if (pointer_out) *pointer_out = top.pointer + "/" + std::to_string(top.node->size() - 1);
      return &top.node->back();
    }
    std::string pointer = top.pointer + pointer_token(m_key);
    if (top.node->contains(m_key)) note_repeat(top.pointer, pointer);
    Json& slot = (*top.node)[m_key];
    slot = std::move(value);
    if (pointer_out) *pointer_out = std::move(pointer);
    return &slot;
  }

  void note_repeat(const std::string& object_pointer, const std::string& member_pointer) {
    // The earlier value is replaced: notes about objects inside it no longer apply.
    for (auto it = m_notes.begin(); it != m_notes.end();) {
      if (is_at_or_under(it.key(), member_pointer))
        it = m_notes.erase(it);
      else
        ++it;
    }
    Json& keys = m_notes[object_pointer];
    if (!keys.is_array()) keys = Json::array();
    if (std::find(keys.begin(), keys.end(), Json(m_key)) == keys.end()) keys.push_back(m_key);
  }

  bool open(Json container) {
    std::string pointer;
    Json* node = place(std::move(container), &pointer);
    m_stack.push_back(Frame{node, std::move(pointer)});
    return true;
  }

  bool close() {
    m_stack.pop_back();
    return true;
  }

  Json m_root;
  std::vector<Frame> m_stack;
  std::string m_key;
  Json m_notes = Json::object();
  std::string m_error;
};

std::string format_float(double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  if (ec != std::errc()) return "NaN";
  std::string text(buffer, end);
  // Exponents read 1e300 and 1e-7, not 1e+300 and 1e-07.
  if (auto e = text.find('e'); e != std::string::npos) {
    std::size_t digits = e + 1;
    if (digits < text.size() && text[digits] == '+') text.erase(digits, 1);
    if (digits < text.size() && text[digits] == '-') ++digits;
    while (digits + 1 < text.size() && text[digits] == '0') text.erase(digits, 1);
  }
  // A whole number still reads as a floating-point one: 1.0, not 1.
  if (text.find_first_of(".eni") == std::string::npos) text += ".0";
  return text;
}

// A text the way a debug print quotes it: "a\"b\n".
std::string quote(std::string_view text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          static constexpr char digits[] = "0123456789abcdef";
          out += "\\u{";
          if (c >= 0x10) out += digits[c >> 4];
          out += digits[c & 0xf];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

Result<Json> parse_args_json(std::string_view body) {
  NotingBuilder builder;
  bool ok = false;
  try {
    ok = Json::sax_parse(body, &builder);
  } catch (const std::exception& e) {
    return fail(format("invalid args: the request body is not JSON ({})", e.what()));
  }
  if (!ok) return fail(format("invalid args: the request body is not JSON ({})", builder.error()));
  return builder.finish();
}

// ---- ArgValue ------------------------------------------------------------------------------

ArgValue::ArgValue(const Json& json, const Json* notes, std::string pointer)
    : m_json(&json), m_notes(notes), m_pointer(std::move(pointer)) {}

std::optional<ArgValue> ArgValue::argument(const Json& args, std::string_view key) {
  if (!args.is_object()) return std::nullopt;
  auto notes = args.find(kRepeatedKeys);
  ArgValue root(args, notes != args.end() && notes->is_object() ? &*notes : nullptr);
  return root.member(key);
}

std::optional<ArgValue> ArgValue::member(std::string_view key) const {
  if (!m_json->is_object()) return std::nullopt;
  auto it = m_json->find(key);
  if (it == m_json->end()) return std::nullopt;
  return ArgValue(*it, m_notes, m_pointer + pointer_token(key));
}

std::optional<ArgValue> ArgValue::element(std::size_t index) const {
  if (!m_json->is_array() || index >= m_json->size()) return std::nullopt;
  return ArgValue((*m_json)[index], m_notes, m_pointer + "/" + std::to_string(index));
}

std::optional<std::string> ArgValue::repeated_field(std::span<const std::string_view> fields) const {
  if (!m_notes) return std::nullopt;
  auto keys = m_notes->find(m_pointer);
  if (keys == m_notes->end() || !keys->is_array()) return std::nullopt;
  for (const auto& key : *keys) {
    if (!key.is_string()) continue;
    const auto& name = key.get_ref<const std::string&>();
    if (std::find(fields.begin(), fields.end(), name) != fields.end()) return name;
  }
  return std::nullopt;
}

// ---- Messages --------------------------------------------------------------------------------

std::string describe_found(const Json& found) {
  switch (found.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
      return "null";
    case Json::value_t::boolean:
      return found.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return format("integer `{}`", found.get<Json::number_integer_t>());
    case Json::value_t::number_unsigned:
      return format("integer `{}`", found.get<Json::number_unsigned_t>());
    case Json::value_t::number_float:
      return format("floating point `{}`", format_float(found.get<double>()));
    case Json::value_t::string:
      return "string " + quote(found.get_ref<const std::string&>());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
  }
  return "null";
}

std::string invalid_type(const Json& found, std::string_view expected) {
  return format("invalid type: {}, expected {}", describe_found(found), expected);
}

std::string invalid_value(const Json& found, std::string_view expected) {
  return format("invalid value: {}, expected {}", describe_found(found), expected);
}

std::string missing_field(std::string_view field) { return format("missing field `{}`", field); }

std::string duplicate_field(std::string_view field) {
  return format("duplicate field `{}`", field);
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return format("invalid length {}, expected {}", length, expected);
}

std::string invalid_args(std::string_view command, std::string_view key, std::string_view detail) {
  return format("invalid args `{}` for command `{}`: {}", key, command, detail);
}

// ---- Value readers ---------------------------------------------------------------------------

Result<std::string> text_from_json(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, expect::text));
  return value.get<std::string>();
}

Result<bool> bool_from_json(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, expect::boolean));
  return value.get<bool>();
}

Result<double> number_from_json(const Json& value) {
  if (!value.is_number()) return fail(invalid_type(value, expect::f64));
  return value.get<double>();
}

namespace {

// A JSON integer within 0..max; a fraction is the wrong kind, a sign or size out of range
// an invalid value.
Result<std::uint64_t> unsigned_from_json(const Json& value, std::uint64_t max,
                                         std::string_view expected) {
  if (value.is_number_unsigned()) {
    auto v = value.get<Json::number_unsigned_t>();
    if (v > max) return fail(invalid_value(value, expected));
    return v;
  }
  if (value.is_number_integer()) {
    auto v = value.get<Json::number_integer_t>();
    if (v < 0 || static_cast<std::uint64_t>(v) > max) return fail(invalid_value(value, expected));
    return static_cast<std::uint64_t>(v);
  }
  return fail(invalid_type(value, expected));
}

}  // namespace

Result<std::uint32_t> u32_from_json(const Json& value) {
  auto v = unsigned_from_json(value, std::numeric_limits<std::uint32_t>::max(), expect::u32);
  if (!v) return fail(std::move(v.error()));
  return static_cast<std::uint32_t>(*v);
}

Result<std::size_t> index_from_json(const Json& value) {
  auto v = unsigned_from_json(value, std::numeric_limits<std::size_t>::max(), expect::usize);
  if (!v) return fail(std::move(v.error()));
  return static_cast<std::size_t>(*v);
}

Result<std::vector<std::size_t>> indexes_from_json(const Json& value) {
  if (!value.is_array()) return fail(invalid_type(value, expect::sequence));
  std::vector<std::size_t> out;
  out.reserve(value.size());
  for (const auto& element : value) {
    auto index = index_from_json(element);
    if (!index) return fail(std::move(index.error()));
    out.push_back(*index);
  }
  return out;
}

}  // namespace tr::shell
