// Native texts: the program's own texts outside the pages (tray menu, window titles, native
// dialogs). They are written in English and translated at the moment they are shown, through a
// built-in table; the language is the `language` setting, where "auto" follows the locale
// environment. Free functions, any thread unless a comment says otherwise. Nothing here fails:
// whatever cannot be resolved answers English.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shell/app.h"

namespace tr::shell {

// The UI language codes, English (the source language) first.
inline constexpr std::array<std::string_view, 16> kUiLanguages = {
    "en", "es", "fr", "de", "it", "pt-BR", "nl", "ru",
    "tr", "pl", "ja", "ko", "zh-CN", "zh-TW", "hi", "id"};

// The built-in table as JSON text: an object from English text to an object from language code
// to translation (native_text_table.cpp).
extern const std::string_view native_text_table;

// English text -> (language code -> translation).
using NativeTextTable =
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

// Reads table text. Text that is not a JSON object gives an empty table; entries and
// translations that are not of the right kind are left out.
NativeTextTable parse_native_text_table(std::string_view json);

// The english text in the language `code` from the built-in table (parsed on first use), or
// the english text itself when the code is "en" or the table has no such translation.
std::string native_text_in(std::string_view code, std::string_view english);

// The environment variables that choose the UI language; an empty value counts as unset.
struct LocaleEnvironment {
  std::string language;  // LANGUAGE: a colon-separated list of locales
  std::string lc_all;
  std::string lc_messages;
  std::string lang;
};

// LANGUAGE, LC_ALL, LC_MESSAGES and LANG of this process.
LocaleEnvironment read_locale_environment();

// The user's language tags in order of preference: the entries of LANGUAGE, then the first of
// LC_ALL, LC_MESSAGES and LANG that is set. Each locale becomes a tag without its codeset and
// modifier, with hyphens for underscores ("pt_BR.UTF-8@euro" -> "pt-BR"); empty entries and
// entries that are not UTF-8 are left out.
std::vector<std::string> preferred_language_tags(const LocaleEnvironment& env);

// The UI language for tags in the user's order: the first tag that names a supported language
// decides (any Chinese goes to zh-TW or zh-CN by region or script, any Portuguese to pt-BR);
// "en" when none does.
std::string match_ui_language(const std::vector<std::string>& tags);

// `native_ui_language`: the setting itself when it is exactly one of kUiLanguages, otherwise
// ("auto", empty, anything else) the language the locale environment asks for.
std::string native_ui_language(std::string_view setting, const LocaleEnvironment& env);
std::string native_ui_language(std::string_view setting);  // reads this process's environment

// Where translate_native_text reads the `language` setting from: the settings holder installs
// a reader once it is managed; the reader answers none when the setting cannot be read (a
// broken lock). Without a reader, or on none, the setting counts as "auto". The reader is
// called without any lock of this module held.
using LanguageSettingReader = std::function<std::optional<std::string>()>;
void set_language_setting_reader(shell::App& app, LanguageSettingReader reader);

// `translate_native_text`: the english text in the current UI language, or the english text
// itself. The setting is read on every call, so a change shows at the next text shown; callers
// do not keep the answer. Placeholders such as "{0}" come back in place for the caller to fill.
std::string translate_native_text(shell::App& app, std::string_view english);

// Holders of native texts that stay on screen (the tray menu) register a hook that sets their
// texts again after a language change. Hooks run on the main thread, in the order they were
// added, when translate_native_text already answers in the new language. Any thread.
using RetextHook = std::function<void(shell::App&)>;
std::uint64_t add_retext_hook(shell::App& app, RetextHook hook);
void remove_retext_hook(shell::App& app, std::uint64_t id);

// `retranslate_native_ui`: called after a changed `language` setting has been stored and before
// the change is announced. Runs the re-text hooks, re-titles the `settings` and `editor`
// windows, and reloads the page of every window that is not visible (visible pages translate
// themselves on the announcement). Any thread: on the main thread the work is done at once,
// elsewhere it is posted there, ahead of the announcement, and not waited for. A hook that
// fails is skipped and the remaining steps go on.
void retranslate_native_ui(shell::App& app);

}  // namespace tr::shell
