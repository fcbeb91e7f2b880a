/*
 * Walks names one character at a time, keeping only letters and digits, to build either a short
 * tile label or a comparison key. The spreading pass calls the label builder again to lengthen
 * labels that clash.
 */
#include "delivery/send_monogram.h"

#include "platform/unicode_text.h"

namespace tr::delivery {

std::string app_monogram(std::string_view name, int count) {
  std::string out;
  int found = 0;
  for (char32_t c : platform::utf8_characters(name)) {
    if (!platform::is_letter_or_digit(c)) continue;
    out += found == 0 ? platform::full_upper(c) : platform::full_lower(c);
    if (++found >= count) break;
  }
  if (found == 0) return "\u00B7";
  return out;
}

void spread_monograms(std::vector<MonogramSlot>& slots) {
  for (std::size_t i = 0; i < slots.size(); ++i) {
    for (std::size_t k = 0; k < slots.size(); ++k) {
      if (k == i || slots[k].monogram != slots[i].monogram) continue;
      // A later user-added tile is passed over: of "Notes" and "Notepad++", both "N", the first
      // keeps "N" and the second becomes "No".
      if (k > i && slots[k].user_added) continue;
      if (slots[i].user_added) slots[i].monogram = app_monogram(slots[i].name, 2);
      break;
    }
  }
}

std::string match_key(std::string_view text) {
  std::string out;
  for (char32_t c : platform::utf8_characters(text))
    if (platform::is_letter_or_digit(c)) out += platform::full_lower(c);
  return out;
}

}  // namespace tr::delivery
