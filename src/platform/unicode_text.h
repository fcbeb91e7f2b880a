// Unicode character classes and full case mappings, for names shown or compared by letter.
// Pure functions; any thread; nothing fails (invalid UTF-8 reads as U+FFFD).
#pragma once

#include <string>
#include <string_view>

namespace tr::platform {

// The characters of UTF-8 text; each invalid sequence reads as one U+FFFD.
std::u32string utf8_characters(std::string_view text);

// A letter (the Alphabetic property) or a number (general categories Nd, Nl, No).
bool is_letter_or_digit(char32_t c);

// The full upper- and lower-case mappings as UTF-8 (ß upper-cases to "SS").
std::string full_upper(char32_t c);
std::string full_lower(char32_t c);

}  // namespace tr::platform
