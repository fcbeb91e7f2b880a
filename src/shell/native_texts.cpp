/*
 * Showing a text takes two steps: the UI language is worked out afresh from the setting or,
 * failing an exact code, from the locale variables, then the English text is looked up as a key in
 * a table. The setting reader and the re-text hooks sit in one mutex-guarded state object attached
 * to the application. Both are copied under the lock and called after its release, so they may
 * call back into these functions without deadlock. A language change passes through
 * retranslate_native_ui, which moves to the main thread before it touches hooks or windows.
 */
#include "shell/native_texts.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/text.h"

namespace tr::shell {

namespace {

// Windows whose titles are native texts set while the window lives, by label.
constexpr std::pair<std::string_view, std::string_view> kRetitledWindows[] = {
    {"settings", "Tessarune Settings"},
    {"editor", "Edit capture"},
};

// What this module keeps per application: the setting reader and the re-text hooks.
struct NativeUiState {
  std::mutex mutex;
  LanguageSettingReader reader;
  std::map<std::uint64_t, RetextHook> hooks;  // ids grow, so the map keeps the order of adding
  std::uint64_t next_id = 1;
};

// Answers what the application holds after manage(), not the object just made, so that racing
// callers end up sharing one mutex and one hook list.
std::shared_ptr<NativeUiState> ui_state(shell::App& app) {
  if (auto state = app.state<NativeUiState>()) return state;
  app.manage(std::make_shared<NativeUiState>());  // a racing thread's value may win; either is fine
  return app.state<NativeUiState>();
}

// The process's table, parsed once on first use and kept until the process ends.
const NativeTextTable& builtin_table() {
  // A local static is initialised once even when threads race to it. The table is never deleted,
  // so no destructor runs at exit while another thread may still look texts up.
  static const NativeTextTable* table =
      new NativeTextTable(parse_native_text_table(native_text_table));
  return *table;
}

bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      code = lead & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that needs that many bytes. C0 80
    // decodes to 0, below the 0x80 for length 2, so it is refused as overlong.
    const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// A locale or tag without codeset and modifier, with hyphens for underscores.
std::string plain_tag(std::string_view locale) {
  std::string tag(locale.substr(0, locale.find_first_of(".@")));
  std::replace(tag.begin(), tag.end(), '_', '-');
  return tag;
}

// The supported code one tag names; "en" when it names none.
std::string ui_language_of_tag(std::string_view tag) {
  const std::string lower = ascii_lower(plain_tag(tag));
  std::vector<std::string_view> parts;
  std::string_view rest = lower;
  while (true) {
    // Without a further hyphen substr takes the whole rest, so even an empty tag leaves one part
    // and front() below is valid.
    const auto hyphen = rest.find('-');
    parts.push_back(rest.substr(0, hyphen));
    if (hyphen == std::string_view::npos) break;
    rest.remove_prefix(hyphen + 1);
  }
  const std::string_view primary = parts.front();
  if (primary == "zh") {
    // Region or script may stand anywhere after the primary part: "zh-Hant-HK" gives zh-TW, while
    // "zh" and "zh-SG" give zh-CN.
    const bool traditional = std::any_of(parts.begin() + 1, parts.end(), [](std::string_view p) {
      return p == "tw" || p == "hk" || p == "mo" || p == "hant";
    });
    return traditional ? "zh-TW" : "zh-CN";
  }
  if (primary == "pt") return "pt-BR";
  // The primary part holds no hyphen, so only codes without a region can match here: "de-AT" is
  // found as "de".
  for (const auto code : kUiLanguages)
    if (ascii_lower(code) == primary) return std::string(code);
  return "en";
}

void retranslate_on_main(shell::App& app) {
  // The copy keeps the order of adding. Without any state it stays empty, and the titles and
  // reloads below still happen.
  std::vector<RetextHook> hooks;
  if (auto state = app.state<NativeUiState>()) {
    std::lock_guard lock(state->mutex);
    for (const auto& [id, hook] : state->hooks) hooks.push_back(hook);
  }
  for (const auto& hook : hooks) {
    try {
      hook(app);
    } catch (...) {
      // A holder that cannot set its texts keeps the old ones; the other steps still run.
    }
  }
  for (const auto& [label, title] : kRetitledWindows)
    if (auto* window = app.window(label)) window->set_title(translate_native_text(app, title));
  for (auto* window : app.windows())
    if (!window->is_visible()) window->reload();
}

}  // namespace

NativeTextTable parse_native_text_table(std::string_view json) {
  NativeTextTable table;
  // With exceptions turned off, broken JSON gives a discarded value, which is not an object and so
  // ends as an empty table.
  const auto root = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
  if (!root.is_object()) return table;
  for (const auto& [english, entry] : root.items()) {
    if (!entry.is_object()) continue;
    auto& translations = table[english];
    for (const auto& [code, text] : entry.items())
      if (text.is_string()) translations.emplace(code, text.get<std::string>());
  }
  return table;
}

std::string native_text_in(std::string_view code, std::string_view english) {
  if (code == "en") return std::string(english);
  const auto& table = builtin_table();
  const auto entry = table.find(std::string(english));
  if (entry == table.end()) return std::string(english);
  const auto translation = entry->second.find(std::string(code));
  if (translation == entry->second.end()) return std::string(english);
  return translation->second;
}

LocaleEnvironment read_locale_environment() {
  const auto value = [](const char* name) {
    const char* text = std::getenv(name);
    return text ? std::string(text) : std::string();
  };
  return {value("LANGUAGE"), value("LC_ALL"), value("LC_MESSAGES"), value("LANG")};
}

std::vector<std::string> preferred_language_tags(const LocaleEnvironment& env) {
  std::vector<std::string> tags;
  const auto add = [&tags](std::string_view locale) {
    if (!is_utf8(locale)) return;
    auto tag = plain_tag(locale);
    if (!tag.empty()) tags.push_back(std::move(tag));
  };
  std::string_view list = env.language;
  while (!list.empty()) {
    const auto colon = list.find(':');
    add(list.substr(0, colon));
    if (colon == std::string_view::npos) break;
    list.remove_prefix(colon + 1);
  }
  // The first variable that is set ends the search, even when add() drops its value. LC_ALL=C with
  // LANG=de_DE gives just "C", which match_ui_language turns into English.
  for (const auto* locale : {&env.lc_all, &env.lc_messages, &env.lang}) {
    if (locale->empty()) continue;
    add(*locale);
    break;
  }
  return tags;
}

// For {"sv-SE", "de-DE"} the first tag is unsupported and skipped, so "de" is the answer; for
// {"en-GB", "de-DE"} it is "en".
std::string match_ui_language(const std::vector<std::string>& tags) {
  for (const auto& tag : tags) {
    auto code = ui_language_of_tag(tag);
    // A tag that only fell back to English is skipped, unless it asks for English itself.
    if (code == "en" && !starts_with(ascii_lower(tag), "en")) continue;
    return code;
  }
  return "en";
}

std::string native_ui_language(std::string_view setting, const LocaleEnvironment& env) {
  // The comparison is exact, case included: "DE" is no match and leaves the choice to the
  // environment.
  for (const auto code : kUiLanguages)
    if (setting == code) return std::string(code);
  return match_ui_language(preferred_language_tags(env));
}

std::string native_ui_language(std::string_view setting) {
  return native_ui_language(setting, read_locale_environment());
}

void set_language_setting_reader(shell::App& app, LanguageSettingReader reader) {
  auto state = ui_state(app);
  std::lock_guard lock(state->mutex);
  state->reader = std::move(reader);
}

std::string translate_native_text(shell::App& app, std::string_view english) {
  LanguageSettingReader reader;
  if (auto state = app.state<NativeUiState>()) {
    std::lock_guard lock(state->mutex);
    reader = state->reader;
  }
  std::optional<std::string> setting;
  if (reader) {
    try {
      setting = reader();
    } catch (...) {
      setting.reset();  // an unreadable setting counts as "auto"
    }
  }
  // "auto" is not among kUiLanguages, so it fails the exact match and the locale variables decide.
  return native_text_in(native_ui_language(setting.value_or("auto")), english);
}

std::uint64_t add_retext_hook(shell::App& app, RetextHook hook) {
  auto state = ui_state(app);
  std::lock_guard lock(state->mutex);
  const auto id = state->next_id++;
  state->hooks.emplace(id, std::move(hook));
  return id;
}

// An id that is not registered is ignored. A round of hooks already under way works on its own
// copies, so the removed hook may still be called after this returns.
void remove_retext_hook(shell::App& app, std::uint64_t id) {
  auto state = ui_state(app);
  std::lock_guard lock(state->mutex);
  state->hooks.erase(id);
}

void retranslate_native_ui(shell::App& app) {
  // The posted closure holds the application by reference, so the application must outlive it.
  if (app.is_main_thread())
    retranslate_on_main(app);
  else
    app.post_main([&app] { retranslate_on_main(app); });  // dropped when the loop has ended
}

}  // namespace tr::shell
