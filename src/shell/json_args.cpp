#include "shell/json_args.h"

#include <algorithm>
#include <charconv>
#include <exception>
#include <iterator>
#include <limits>
#include <map>
#include <optional>
#include <set>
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

// The work of noting repeated keys in the parse under way on this thread (see
// last_parse_note_steps).
thread_local std::size_t t_note_steps = 0;

// Builds the value like nlohmann's own DOM parser (the last value of a repeated key wins)
// and notes repeated keys per object, keyed by the object's JSON pointer. Every step is
// bounded by the size of the body: a pointer is only spelled out for an object that gets a
// note (or holds one), and the notes are kept sorted, so those about a replaced value are one
// range.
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
    if (!m_root.is_object()) return std::move(m_root);
    m_root.erase(kRepeatedKeys);
    // Notes about the page's own member of the reserved name went with it.
    drop_notes_at_or_under(pointer_token(kRepeatedKeys));
    if (auto root = m_notes.find(""); root != m_notes.end()) {
      auto& keys = root->second.keys;
      keys.erase(std::remove(keys.begin(), keys.end(), kRepeatedKeys), keys.end());
      if (keys.empty()) m_notes.erase(root);
    }
    if (!m_notes.empty()) {
      Json notes = Json::object();
      for (auto& [pointer, note] : m_notes) notes[pointer] = std::move(note.keys);
      m_root[kRepeatedKeys] = std::move(notes);
    }
    return std::move(m_root);
  }

 private:
  // An array or object being parsed; its parent is the frame below it on the stack.
  struct Frame {
    Json* node;
    std::string key;                     // its key in the parent object
    std::string token;                   // its step in a JSON pointer: "/key" or "/index"
    std::optional<std::string> pointer;  // its JSON pointer, once needed
    bool holds_notes = false;            // a note was made for it or for a value inside it
    std::set<std::string> members_holding_notes;  // of an object, by key
  };
  // The keys an object repeats, in the order their second occurrence appears.
  struct Note {
    std::vector<std::string> keys;
    std::set<std::string> seen;
  };

  // Puts a value where the parse stands; answers where it went, and its step of a JSON pointer
  // and key (for a member) when asked.
  Json* place(Json value, Frame* frame_out = nullptr) {
    if (m_stack.empty()) {
      m_root = std::move(value);
      return &m_root;
    }
    Frame& top = m_stack.back();
    if (top.node->is_array()) {
      top.node->push_back(std::move(value));
      if (frame_out) frame_out->token = "/" + std::to_string(top.node->size() - 1);
      return &top.node->back();
    }
    Json* slot = nullptr;
    if (auto it = top.node->find(m_key); it != top.node->end()) {
      note_repeat();
      slot = &*it;
      *slot = std::move(value);
    } else {
      slot = &((*top.node)[m_key] = std::move(value));
    }
    if (frame_out) {
      frame_out->token = pointer_token(m_key);
      frame_out->key = m_key;
    }
    return slot;
  }

  // The JSON pointer of the frame at `depth`, spelled out from the nearest frame below that
  // has one (only this frame keeps it).
  const std::string& pointer_of(std::size_t depth) {
    Frame& frame = m_stack[depth];
    if (frame.pointer) return *frame.pointer;
    std::size_t from = depth;
    while (from > 0 && !m_stack[from - 1].pointer) --from;
    std::string pointer = from > 0 ? *m_stack[from - 1].pointer : std::string();
    for (std::size_t i = from; i <= depth; ++i) pointer += m_stack[i].token;
    frame.pointer = std::move(pointer);
    return *frame.pointer;
  }

  // The top object is given m_key again.
  void note_repeat() {
    const std::size_t depth = m_stack.size() - 1;
    Frame& top = m_stack[depth];
    const std::string& pointer = pointer_of(depth);
    // The earlier value is replaced: notes about objects inside it no longer apply.
    ++t_note_steps;
    if (top.members_holding_notes.erase(m_key) != 0)
      drop_notes_at_or_under(pointer + pointer_token(m_key));
    ++t_note_steps;
    Note& note = m_notes[pointer];
    ++t_note_steps;
    if (note.seen.insert(m_key).second) note.keys.push_back(m_key);
    top.holds_notes = true;
  }

  void drop_notes_at_or_under(const std::string& pointer) {
    ++t_note_steps;
    m_notes.erase(pointer);
    // The pointers beneath it are those that go on with "/", one run of the sorted notes.
    std::string end = pointer + '0';  // '0' follows '/'
    const auto first = m_notes.lower_bound(pointer + '/');
    const auto last = m_notes.lower_bound(end);
    t_note_steps += static_cast<std::size_t>(std::distance(first, last)) + 1;
    m_notes.erase(first, last);
  }

  bool open(Json container) {
    Frame frame;
    frame.node = place(std::move(container), &frame);
    m_stack.push_back(std::move(frame));
    return true;
  }

  bool close() {
    Frame closed = std::move(m_stack.back());
    m_stack.pop_back();
    if (closed.holds_notes && !m_stack.empty()) {
      Frame& parent = m_stack.back();
      parent.holds_notes = true;
      ++t_note_steps;
      if (parent.node->is_object()) parent.members_holding_notes.insert(std::move(closed.key));
    }
    return true;
  }

  Json m_root;
  std::vector<Frame> m_stack;
  std::string m_key;
  std::map<std::string, Note> m_notes;  // by the object's JSON pointer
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
  t_note_steps = 0;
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

std::size_t last_parse_note_steps() { return t_note_steps; }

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
