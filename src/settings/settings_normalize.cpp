/*
 * Holds the rules that make a settings record valid, whatever it was read from. normalize_settings
 * applies them field by field and repairs instead of failing: an unusable value is dropped,
 * clamped or replaced by a default. The smaller checks for colours, link lifetimes, languages and
 * file size are public too, so a command can test one value by the same rule.
 * merge_incoming_settings is separate: it decides which fields of an incoming record count, and
 * does not check their values.
 */
#include "settings/settings_normalize.h"

#include <algorithm>
#include <array>

#include "base/text.h"

namespace tr::settings {

namespace {

// The ids a toolbar layout may hold. An id missing from this table is removed from every record
// that is normalised, so a new tool has to be listed here too. The order has no effect on the
// layout.
constexpr std::array<std::string_view, 18> kToolIds = {
    "arrow", "line",   "rect",  "pen",   "text", "highlighter", "blur", "step", "copy-text",
    "redact", "ask",   "colors", "width", "undo", "redo",       "save", "link", "send"};
constexpr std::array<std::string_view, 4> kModeIds = {"window", "full", "scrolling", "burst"};
// Matching is exact, including case, so "pt-br" is not a code. "auto" is a valid setting but no
// code, so normalize_settings tests for it separately.
constexpr std::array<std::string_view, 16> kLanguageCodes = {
    "en", "es", "fr", "de", "it", "pt-BR", "nl", "ru", "tr", "pl", "ja", "ko", "zh-CN", "zh-TW",
    "hi", "id"};
constexpr std::size_t kColorCount = 5;

template <std::size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view text) {
  return std::find(table.begin(), table.end(), text) != table.end();
}

// Keeps the first appearance of each known id, in the record's order: "pen", "x", "arrow", "pen"
// becomes "pen", "arrow".
template <class Table>
void keep_known_once(std::vector<std::string>& items, const Table& known) {
  std::vector<std::string> kept;
  for (auto& item : items)
    if (contains(known, item) && std::find(kept.begin(), kept.end(), item) == kept.end())
      kept.push_back(std::move(item));
  items = std::move(kept);
}

// Length of the Unicode white space character at the start of `text`, or 0.
std::size_t white_space_at(std::string_view text) {
  // Reads the first byte without a check, so the text must not be empty; both callers make sure of
  // that.
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0d)) return 1;
  if (text.size() >= 2 && b0 == 0xc2) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    if (b1 == 0x85 || b1 == 0xa0) return 2;  // U+0085, U+00A0
  }
  if (text.size() >= 3) {
    const auto b1 = static_cast<unsigned char>(text[1]);
    const auto b2 = static_cast<unsigned char>(text[2]);
    if (b0 == 0xe1 && b1 == 0x9a && b2 == 0x80) return 3;  // U+1680
    if (b0 == 0xe2 && b1 == 0x80 &&
        (b2 <= 0x8a || b2 == 0xa8 || b2 == 0xa9 || b2 == 0xaf))  // U+2000-200A, 2028, 2029, 202F
      return 3;
    if (b0 == 0xe2 && b1 == 0x81 && b2 == 0x9f) return 3;  // U+205F
    if (b0 == 0xe3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  }
  return 0;
}

// Whether the text ends with the white space character of `length` bytes.
bool ends_with_white_space(std::string_view text, std::size_t length) {
  // Comparing with the exact length matters: for the last three bytes " ab" white_space_at gives
  // 1, not 3, so they do not count as one white space character.
  return text.size() >= length && white_space_at(text.substr(text.size() - length)) == length;
}

std::string_view trim_white_space(std::string_view text) {
  while (!text.empty()) {
    const std::size_t length = white_space_at(text);
    if (length == 0) break;
    text.remove_prefix(length);
  }
  while (!text.empty()) {
    std::size_t length = 0;
    // The start of the last character is not known from the end, so each possible length is tried.
    // In well-formed UTF-8 at most one of them fits.
    for (std::size_t candidate : {1u, 2u, 3u})
      if (ends_with_white_space(text, candidate)) length = candidate;
    if (length == 0) break;
    text.remove_suffix(length);
  }
  return text;
}

}  // namespace

std::optional<std::string> normalize_color(std::string_view text) {
  // Only ASCII can match, and of the other characters only KELVIN SIGN lower-cases to ASCII
  // ("k"), so ASCII lower-casing plus that one mapping decides exactly as full Unicode
  // lower-casing would.
  std::string lowered;
  for (std::string_view rest = trim_white_space(text); !rest.empty();) {
    // Has to come before the test for bytes from 0x80 up, which would reject this character by its
    // first byte, 0xe2.
    if (rest.substr(0, 3) == "\xe2\x84\xaa") {
      lowered += 'k';
      rest.remove_prefix(3);
      continue;
    }
    const char c = rest[0];
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    lowered += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    rest.remove_prefix(1);
  }
  // The text is lower-cased by now, so only a to f need testing. "#FFAA00" passes as "#ffaa00"; a
  // short "#fff" has four characters and fails here.
  if (lowered.size() == 7 && lowered[0] == '#' &&
      std::all_of(lowered.begin() + 1, lowered.end(),
                  [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return lowered;
  const auto names = default_colors();
  if (std::find(names.begin(), names.end(), lowered) != names.end()) return lowered;
  return std::nullopt;
}

std::optional<LinkExpiry> parse_link_expiry(std::string_view text) {
  if (text == "1d") return LinkExpiry::OneDay;
  if (text == "30d") return LinkExpiry::ThirtyDays;
  if (text == "1y") return LinkExpiry::OneYear;
  if (text == "life") return LinkExpiry::Life;
  return std::nullopt;
}

bool is_language_code(std::string_view code) { return contains(kLanguageCodes, code); }

// 0 gives no limit, 5 becomes 10, 500 stays and 20000 becomes 10000.
std::optional<std::uint32_t> clamp_max_file_size(std::uint32_t kilobytes) {
  if (kilobytes == 0) return std::nullopt;
  return std::clamp<std::uint32_t>(kilobytes, 10, 10000);
}

Settings normalize_settings(Settings s) {
  keep_known_once(s.toolbar.items, kToolIds);
  keep_known_once(s.modebar.items, kModeIds);

  std::vector<std::string> colors;
  for (const auto& entry : s.colors) {
    // Entries past the fifth valid colour are ignored. Invalid ones are skipped without using up a
    // place, and repeats within the record's own list stay.
    if (colors.size() == kColorCount) break;
    if (auto color = normalize_color(entry)) colors.push_back(std::move(*color));
  }
  // Fills the free places with default names in their order, passing over those already present.
  // With three valid colours, the first two defaults not among them are added.
  for (auto& name : default_colors()) {
    if (colors.size() == kColorCount) break;
    if (std::find(colors.begin(), colors.end(), name) == colors.end())
      colors.push_back(std::move(name));
  }
  s.colors = std::move(colors);

  // A custom colour that does not normalise becomes none; no default takes its place.
  if (s.custom_color) s.custom_color = normalize_color(*s.custom_color);
  if (!parse_link_expiry(s.share_link_expiry)) s.share_link_expiry = "1d";
  if (s.max_file_size) s.max_file_size = clamp_max_file_size(*s.max_file_size);
  // A count of 1 becomes 2 and 500 becomes 100.
  s.agents.count = std::clamp<std::uint32_t>(s.agents.count, 2, 100);
  if (s.language != "auto" && !is_language_code(s.language)) s.language = "auto";
  return s;
}

// Fields copied from current cannot be changed by sending a whole record, even one that holds
// older values for them. Any field not named here is taken from incoming, so a new setting that
// only its own command may change needs a line here.
Settings merge_incoming_settings(const Settings& current, Settings incoming) {
  incoming.save_dir = current.save_dir;
  incoming.custom_color = current.custom_color;
  incoming.send_apps = clone_send_entries(current.send_apps);
  incoming.ai = current.ai;
  incoming.send_paste = current.send_paste;
  incoming.shortcuts_version = current.shortcuts_version;
  // Once true it stays true: an incoming false cannot undo it, while an incoming true can set it.
  incoming.onboarded = current.onboarded || incoming.onboarded;
  return incoming;
}

Settings clone_settings(const Settings& settings) { return settings; }

std::vector<SendEntry> clone_send_entries(const std::vector<SendEntry>& entries) {
  return entries;
}

}  // namespace tr::settings
