/*
 * Hands out copies of the settings record and replaces it, keeping file and memory in step. Both
 * write_field and store build a complete new record under the settings lock, then pass that
 * still-held lock to save_and_store. Shortcut bindings are kept apart, under a lock of their own.
 */
#include "settings/prefs.h"

#include "settings/settings_file.h"
#include "settings/settings_normalize.h"

namespace tr::settings {

Prefs::Prefs(std::filesystem::path settings_path, Settings settings,
             std::vector<ShortcutBinding> bindings, SettingsEffects effects)
    : m_path(std::move(settings_path)),
      m_effects(std::move(effects)),
      m_settings(std::move(settings)),
      m_bindings(std::move(bindings)) {}

Result<Settings> Prefs::current() {
  return read([](const Settings& settings) { return clone_settings(settings); });
}

Result<Settings> Prefs::save_and_store(Guarded<Settings>::Lock& lock, Settings next) {
  // The file is written first: a failed save returns before the assignment below, so the record in
  // memory stays as it was.
  if (auto saved = save_settings_file(m_path, next); !saved)
    return fail(settings_error_message(saved.error()));
  *lock = clone_settings(next);
  return next;
}

Result<Settings> Prefs::write_field(const std::function<void(Settings&)>& change) {
  auto lock = m_settings.lock();
  if (!lock) return fail(std::move(lock.error()));
  Settings copy = clone_settings(**lock);
  change(copy);
  return save_and_store(*lock, std::move(copy));
}

Result<Settings> Prefs::store(Settings candidate, bool merge_with_current) {
  auto lock = m_settings.lock();
  if (!lock) return fail(std::move(lock.error()));
  // The lock is already held here, so a concurrent write_field has either finished and is merged
  // in, or waits until this store ends.
  if (merge_with_current) candidate = merge_incoming_settings(**lock, std::move(candidate));
  return save_and_store(*lock, std::move(candidate));
}

Result<std::vector<ShortcutBinding>> Prefs::bindings() {
  auto lock = m_bindings.lock();
  if (!lock) return fail(std::move(lock.error()));
  return **lock;
}

Status Prefs::replace_bindings(std::vector<ShortcutBinding> bindings) {
  auto lock = m_bindings.lock();
  if (!lock) return fail(std::move(lock.error()));
  **lock = std::move(bindings);
  return {};
}

}  // namespace tr::settings
