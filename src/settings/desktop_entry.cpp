/*
 * Writes and reads desktop entry text, with two layers of escaping around the program path.
 * Writing puts the Exec quoting on first and the string-value escapes over it; reading takes them
 * off in the opposite order, so the two sides must change together. autostart_entry_text builds
 * its Exec line with quote_exec_argument, and parse_autostart_entry cuts the text into lines and
 * hands the Exec value to exec_program. No state outlives a call.
 */
#include "settings/desktop_entry.h"

#include <cstdint>

namespace tr::settings {

namespace {

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0.
std::size_t utf8_sequence_length(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  // `bytes` must not be empty, since its first byte is read unchecked; path_text_lossy loops only
  // while bytes remain.
  const std::uint8_t lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t low = 0x80, high = 0xBF;  // the allowed range of the second byte
  // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
  if (lead >= 0xC2 && lead <= 0xDF) length = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // A lower second byte would be an overlong form of a character that fits in two bytes.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    // Anything higher would lie beyond U+10FFFF.
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // Must come before the continuation bytes are indexed, as a sequence may be cut off at the end.
  if (bytes.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

std::string_view trim(std::string_view text) {
  // Carriage return counts as blank, so files with CRLF line ends read the same.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// The string-value escapes of a desktop file: \s \n \t \r \\; any other backslash stays as
// written, so the quoting rules of Exec see it.
std::string unescape_string_value(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    // A backslash in last place has nothing to escape and is kept.
    if (value[i] != '\\' || i + 1 == value.size()) {
      out += value[i];
      continue;
    }
    const char next = value[++i];
    switch (next) {
      case 's': out += ' '; break;
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case '\\': out += '\\'; break;
      default:
        out += '\\';
        out += next;
    }
  }
  return out;
}

}  // namespace

std::string path_text_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    const std::size_t length = utf8_sequence_length(bytes);
    if (length == 0) {
      out += "\xEF\xBF\xBD";  // U+FFFD
      // Drops one byte, not the whole broken sequence: E2 82 at the end of the text gives two
      // U+FFFD.
      bytes.remove_prefix(1);
      continue;
    }
    out.append(bytes.substr(0, length));
    bytes.remove_prefix(length);
  }
  return out;
}

std::string quote_exec_argument(std::string_view argument) {
  // The Exec quoting first ...
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // ... then the escapes of every string value.
  std::string out;
  // Doubles the backslashes the first pass added as well: `$` became `\$` and now `\\$`, and a
  // single backslash ends up as four.
  for (const char c : quoted) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string autostart_entry_text(std::string_view name, std::string_view program) {
  std::string text = "[Desktop Entry]\nType=Application\nName=";
  text.append(name);
  text += "\nExec=";
  text += quote_exec_argument(program);
  text += "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
  return text;
}

std::optional<std::string> exec_program(std::string_view exec_value) {
  // Trimming comes before unescaping, so a space written as \s at either end survives.
  const std::string value = unescape_string_value(trim(exec_value));
  std::string out;
  std::size_t i = 0;
  if (value.empty()) return std::nullopt;
  if (value[0] == '"') {
    for (i = 1; i < value.size(); ++i) {
      const char c = value[i];
      // Whatever follows the closing quote is ignored, which drops further arguments.
      if (c == '"') break;
      if (c == '\\' && i + 1 < value.size()) {
        const char next = value[i + 1];
        if (next == '"' || next == '`' || next == '$' || next == '\\') {
          out += next;
          ++i;
          continue;
        }
      }
      out += c;
    }
    // The loop reaches the end only when no closing quote stopped it.
    if (i == value.size()) return std::nullopt;  // no closing quote
  } else {
    while (i < value.size() && value[i] != ' ' && value[i] != '\t') out += value[i++];
  }
  // Literal percent signs are written doubled.
  std::string program;
  // Works on pairs from the left: `100%%` gives `100%`, while a single `%`, as in `%f`, stays.
  for (std::size_t j = 0; j < out.size(); ++j) {
    program += out[j];
    if (out[j] == '%' && j + 1 < out.size() && out[j + 1] == '%') ++j;
  }
  // An empty pair of quotes also counts as no program.
  if (program.empty()) return std::nullopt;
  return program;
}

AutostartEntry parse_autostart_entry(std::string_view text) {
  AutostartEntry entry;
  bool in_group = false;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    // Without a newline `end` is npos, and substr then takes the whole rest as the last line.
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      in_group = line == "[Desktop Entry]";
      // Only the first [Desktop Entry] group counts.
      if (in_group && entry.has_group) return entry;
      entry.has_group = entry.has_group || in_group;
      continue;
    }
    if (!in_group) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, equals));
    const std::string_view value = trim(line.substr(equals + 1));
    // A repeated key overrides the earlier one, so a later unreadable Exec clears a program
    // already found.
    if (key == "Exec") entry.program = exec_program(value);
    else if (key == "Hidden") entry.hidden = value == "true";
    else if (key == "X-GNOME-Autostart-enabled") entry.disabled = value == "false";
  }
  return entry;
}

}  // namespace tr::settings
