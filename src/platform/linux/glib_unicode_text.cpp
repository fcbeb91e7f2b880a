// The Unicode tables of GLib.
#include <glib.h>

#include <memory>

#include "platform/unicode_text.h"

namespace tr::platform {

namespace {

std::string utf8_of(char32_t c) {
  char buffer[8] = {};
  const gint length = g_unichar_to_utf8(static_cast<gunichar>(c), buffer);
  return std::string(buffer, static_cast<std::size_t>(length));
}

template <class Map>
std::string mapped(char32_t c, Map map) {
  const std::string one = utf8_of(c);
  std::unique_ptr<gchar, decltype(&g_free)> out(map(one.data(), static_cast<gssize>(one.size())),
                                                &g_free);
  return out ? std::string(out.get()) : one;
}

}  // namespace

std::u32string utf8_characters(std::string_view text) {
  std::u32string out;
  const char* at = text.data();
  const char* end = text.data() + text.size();
  while (at < end) {
    const gunichar c = g_utf8_get_char_validated(at, end - at);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      out.push_back(U'\uFFFD');
      ++at;
      // The rest of a broken sequence counts with its lead byte.
      while (at < end && (static_cast<unsigned char>(*at) & 0xC0) == 0x80) ++at;
      continue;
    }
    out.push_back(static_cast<char32_t>(c));
    at = g_utf8_next_char(at);
  }
  return out;
}

// GLib has no table of the Alphabetic property: letters are its letter categories (with Nl
// below), which leaves out only the combining marks that Unicode also counts as alphabetic.
bool is_letter_or_digit(char32_t c) {
  const auto u = static_cast<gunichar>(c);
  if (g_unichar_isalpha(u)) return true;
  switch (g_unichar_type(u)) {
    case G_UNICODE_DECIMAL_NUMBER:
    case G_UNICODE_LETTER_NUMBER:
    case G_UNICODE_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::string full_upper(char32_t c) { return mapped(c, &g_utf8_strup); }
std::string full_lower(char32_t c) { return mapped(c, &g_utf8_strdown); }

}  // namespace tr::platform
