// Hooks for the settings tests that note every call, with a shortcut registrar that refuses a
// shortcut used twice the way the real one does.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "settings/settings_effects.h"

namespace tr::test {

using settings::AgentsConfig;
using settings::ShortcutBinding;
using settings::Shortcuts;

class EffectsRecorder {
 public:
  struct Registration {
    Shortcuts next;
    // Only whether a previous set was passed is kept, not the set itself.
    bool with_previous;
  };

  // Fails every registration (also the one that puts the old shortcuts back) when set.
  bool refuse_everything = false;

  // The hooks capture this recorder by pointer, so it must outlive the returned effects and
  // whatever copies them.
  settings::SettingsEffects effects() {
    settings::SettingsEffects e;
    e.register_capture_shortcuts = [this](shell::App&, const Shortcuts& next,
                                          const Shortcuts* previous)
        -> Result<std::vector<ShortcutBinding>> {
      std::lock_guard lock(m_mutex);
      // Noted before any refusal, so failed attempts appear in registrations too.
      registrations.push_back({next, previous != nullptr});
      if (refuse_everything) return fail("Another app is using that shortcut. Try a different one.");
      std::vector<ShortcutBinding> bindings;
      const std::pair<const std::optional<std::string>*, settings::CaptureMode> modes[] = {
          {&next.region, settings::CaptureMode::Region},
          {&next.window, settings::CaptureMode::Window},
          {&next.full, settings::CaptureMode::Full}};
      // Duplicates are judged in the order region, window, full. If region and window share a key,
      // the call fails when previous is given; without previous, window is left out and region
      // keeps the key.
      for (const auto& [text, mode] : modes) {
        if (!*text) continue;
        bool taken = false;
        for (const auto& b : bindings) taken = taken || b.key == **text;
        if (taken && previous) return fail("Each capture needs its own shortcut.");
        // The third field numbers the bindings from 1 without gaps: with window unset, region gets
        // 1 and full gets 2.
        if (!taken) bindings.push_back({0, **text, static_cast<std::uint32_t>(bindings.size() + 1), mode});
      }
      return bindings;
    };
    e.refresh_tray_accelerators = [this](shell::App&, const Shortcuts& shown,
                                         const std::vector<ShortcutBinding>&) {
      std::lock_guard lock(m_mutex);
      tray.push_back(shown);
    };
    e.set_window_look = [this](shell::App&, shell::Window& window, settings::WindowLook look) {
      std::lock_guard lock(m_mutex);
      // The label is stored rather than the window, so the record stays readable after the window
      // is destroyed.
      looks.push_back({window.label(), look});
    };
    e.retranslate_native_ui = [this](shell::App&) {
      std::lock_guard lock(m_mutex);
      ++retranslations;
    };
    e.apply_agents_settings = [this](shell::App&, bool was_enabled, const AgentsConfig& agents) {
      std::lock_guard lock(m_mutex);
      agent_changes.push_back({was_enabled, agents});
    };
    e.emit_settings_changed = [this](shell::App&, const std::string& page_json) {
      std::lock_guard lock(m_mutex);
      emitted.push_back(page_json);
    };
    return e;
  }

  // The hooks fill these lists under m_mutex, but tests read them directly without it. Read them
  // only when no hook can be running on another thread.
  std::vector<Registration> registrations;
  std::vector<Shortcuts> tray;
  std::vector<std::pair<std::string, settings::WindowLook>> looks;
  int retranslations = 0;
  std::vector<std::pair<bool, AgentsConfig>> agent_changes;
  std::vector<std::string> emitted;

 private:
  std::mutex m_mutex;
};

}  // namespace tr::test
