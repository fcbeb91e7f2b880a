// Prefs, the shared holder of the settings: the path of settings.json, the current record under
// the settings lock, the registered shortcut bindings under their own lock, and the write lock
// that a writer holds across a whole read-change-save. Any thread. Lock order: the write lock,
// then the settings lock or the bindings lock, never both of the latter at once. A lock whose
// holder failed inside fails with "poisoned lock: another task failed inside".
#pragma once

#include <filesystem>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "settings/settings.h"
#include "settings/settings_effects.h"
#include "settings/shortcut_binding.h"

namespace tr::settings {

class Prefs {
 public:
  using WriteLock = Guarded<std::monostate>::Lock;

  Prefs(std::filesystem::path settings_path, Settings settings,
        std::vector<ShortcutBinding> bindings = {}, SettingsEffects effects = {});
  Prefs(const Prefs&) = delete;
  Prefs& operator=(const Prefs&) = delete;

  const std::filesystem::path& settings_path() const { return m_path; }
  const SettingsEffects& effects() const { return m_effects; }

  // A copy of the current record, taken under the settings lock.
  Result<Settings> current();

  // Runs `reader` on the current record under the settings lock and answers its result; keep
  // it short, since every reader and writer waits for it.
  template <class Reader>
  auto read(Reader&& reader) -> Result<std::invoke_result_t<Reader, const Settings&>> {
    auto lock = m_settings.lock();
    if (!lock) return fail(std::move(lock.error()));
    return reader(std::as_const(**lock));
  }

  // The write lock, for a writer of several steps (it guards nothing but its own ownership).
  Result<WriteLock> lock_writes() { return m_write.lock(); }

  // A single-field writer: under the settings lock alone, copies the record, lets `change` set
  // its field, saves the copy and stores it. Answers the stored record; on failure the record
  // and the file stay as they were ("Couldn't save settings: {0}").
  Result<Settings> write_field(const std::function<void(Settings&)>& change);

  // The store step of a writer that holds the write lock: under the settings lock, merges
  // `candidate` once more against the current record when asked (so that fields the
  // single-field writers changed meanwhile survive), saves and stores it. Answers the stored
  // record; on failure nothing changes.
  Result<Settings> store(Settings candidate, bool merge_with_current);

  // The registered shortcut bindings (their own lock).
  Result<std::vector<ShortcutBinding>> bindings();
  Status replace_bindings(std::vector<ShortcutBinding> bindings);

 private:
  Result<Settings> save_and_store(Guarded<Settings>::Lock& lock, Settings next);

  const std::filesystem::path m_path;
  const SettingsEffects m_effects;
  Guarded<Settings> m_settings;
  Guarded<std::vector<ShortcutBinding>> m_bindings;
  Guarded<std::monostate> m_write;
};

}  // namespace tr::settings
