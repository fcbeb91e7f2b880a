// Writers behind the settings record's JSON forms: JSON text, compact or pretty-printed, and a
// JSON tree, both driven by the same calls. Internal to the settings writers; one thread per
// writer; the text writer fails only on a path that is not valid UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tr::settings::detail {

// JSON text: compact, or pretty (two-space indents, "key": value, one member or element per
// line). Strings escape quotes, backslashes and control characters only.
class TextSink {
 public:
  explicit TextSink(bool pretty) : m_pretty(pretty) {}

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }
  void key(std::string_view name);
  void boolean(bool value) { scalar(value ? "true" : "false"); }
  void number(std::uint32_t value) { scalar(std::to_string(value)); }
  void null() { scalar("null"); }
  void string(std::string_view value);
  void path(const std::filesystem::path& value);

  // The text, or "path contains invalid UTF-8 characters".
  Result<std::string> finish();

 private:
  void scalar(std::string_view text);
  void open(char bracket);
  void close(char bracket);
  void next_member();
  void before_value();
  void new_line();

  bool m_pretty;
  std::string m_out;
  std::vector<bool> m_has_members;  // one per open container
  bool m_after_key = false;
  bool m_bad_path = false;
};

// The same calls building a JSON tree (a path is kept as its bytes).
class ValueSink {
 public:
  void begin_object() { m_stack.push_back(place(nlohmann::json::object())); }
  void end_object() { m_stack.pop_back(); }
  void begin_array() { m_stack.push_back(place(nlohmann::json::array())); }
  void end_array() { m_stack.pop_back(); }
  void key(std::string_view name) { m_key = name; }
  void boolean(bool value) { place(value); }
  void number(std::uint32_t value) { place(value); }
  void null() { place(nullptr); }
  void string(std::string_view value) { place(std::string(value)); }
  void path(const std::filesystem::path& value) { place(value.native()); }
  nlohmann::json finish() { return std::move(m_root); }

 private:
  nlohmann::json* place(nlohmann::json value);

  nlohmann::json m_root;
  std::vector<nlohmann::json*> m_stack;
  std::string m_key;
};

}  // namespace tr::settings::detail
