/*
 * Registers the capture shortcuts with the platform facility, keeps the resulting bindings in
 * Prefs, mirrors them in the tray menu and starts a capture on a press. ShortcutServices is the
 * shared state: install_global_shortcuts fills in facility and trigger, and later calls reach the
 * facility through on_main. Restoring has a fixed order: take the write lock, read the stored
 * shortcuts, register them, refresh the tray, replace the bindings. A press is looked up in those
 * bindings, so the facility's registrations and the bindings in Prefs must change together.
 */
#include "settings/shortcuts.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <mutex>
#include <utility>

#include "base/log.h"
#include "base/text.h"
#include "settings/prefs.h"
#include "shell/invoke.h"

namespace tr::settings {

namespace {

constexpr std::string_view kLogTarget = "tessarune_lib";
constexpr std::string_view kClosingText = "Tessarune is closing.";

using settings::CaptureMode;

// The facility and the tray's setter, kept as managed state.
struct ShortcutServices {
  std::shared_ptr<platform::GlobalShortcuts> facility;  // used on the main thread only
  CaptureTrigger trigger;                                // set once, before any press
  std::mutex tray_mutex;
  TrayAcceleratorSetter tray;
};

// Created on first use, so the tray setter and the facility can be installed in either order.
// Reading the state back after manage makes racing callers share one object.
std::shared_ptr<ShortcutServices> services(shell::App& app) {
  if (auto found = app.state<ShortcutServices>()) return found;
  app.manage(std::make_shared<ShortcutServices>());  // of two racing callers, the first stores
  return app.state<ShortcutServices>();
}

// Stands in when no facility was installed: every registration is refused.
class NoGlobalShortcuts final : public platform::GlobalShortcuts {
 public:
  Status register_accelerator(const platform::Accelerator&) override {
    return fail("no global-shortcut facility is installed");
  }
  Status unregister_accelerator(const platform::Accelerator&) override { return {}; }
  Status unregister_all() override { return {}; }
  void set_handler(Handler) override {}
};

// Runs the work on the main thread and answers its result; a caller on another thread waits.
// The work must own everything it uses: it may still run after a waiter gave up at exit.
template <class Work>
auto on_main(shell::App& app, Work work) -> decltype(work()) {
  using Answer = decltype(work());
  if (app.is_main_thread()) return work();
  auto promise = std::make_shared<std::promise<Answer>>();
  auto answer = promise->get_future();
  if (!app.post_main([promise, work = std::move(work)]() mutable { promise->set_value(work()); }))
    return fail(std::string(kClosingText));
  // A loop that stops before running the task would leave the waiter hanging: look again now
  // and then whether it still takes tasks.
  while (answer.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    if (!app.post_main([] {})) return fail(std::string(kClosingText));
  try {
    return answer.get();
  } catch (const std::future_error&) {  // the task was dropped or failed on the main thread
    return fail(std::string(kClosingText));
  }
}

struct ModeText {
  CaptureMode mode;
  const std::optional<std::string>* text;
};

// The entries point into the given Shortcuts, which must outlive them. Region, window, full is
// also the order of registration, so of two equal shortcuts the earlier mode comes first.
std::array<ModeText, 3> mode_texts(const settings::Shortcuts& shortcuts) {
  return {{{CaptureMode::Region, &shortcuts.region},
           {CaptureMode::Window, &shortcuts.window},
           {CaptureMode::Full, &shortcuts.full}}};
}

// Compares across all modes, so a text moved from region to window still counts as previous. It
// compares the spelling, not the parsed keys.
bool is_previous_text(const settings::Shortcuts& previous, const std::string& text) {
  for (const auto& entry : mode_texts(previous))
    if (*entry.text && **entry.text == text) return true;
  return false;
}

ShortcutBinding binding_for(const platform::Accelerator& accelerator, CaptureMode mode) {
  ShortcutBinding binding;
  binding.modifiers = accelerator.modifiers;
  binding.key = accelerator.key;
  binding.id = accelerator.id;
  binding.mode = mode;
  return binding;
}

}  // namespace

// Mode is not compared: a press carries none, and two modes on one combination have to count as
// duplicates.
bool binding_holds(const ShortcutBinding& binding, const platform::Accelerator& accelerator) {
  return binding.modifiers == accelerator.modifiers && binding.key == accelerator.key &&
         binding.id == accelerator.id;
}

std::string unusable_shortcut_text(std::string_view text) {
  return format("{} can't be used as a shortcut. Try another.", text);
}

// Splits at each plus and rewrites only the tokens it knows. In Control+Shift+Digit9 the first
// plus is at 7, which gives Control, and start moves to 8; the result is Ctrl+Shift+9. KeyA
// becomes A, while tokens such as Super pass through.
std::string tray_accelerator_text(std::string_view shortcut) {
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto plus = shortcut.find('+', start);
    std::string_view token =
        shortcut.substr(start, plus == std::string_view::npos ? shortcut.npos : plus - start);
    if (token == "Control")
      token = "Ctrl";
    else if (starts_with(token, "Digit"))
      token.remove_prefix(5);
    else if (starts_with(token, "Key"))
      token.remove_prefix(3);
    out.append(token);
    if (plus == std::string_view::npos) break;
    out.push_back('+');
    start = plus + 1;
  }
  return out;
}

void install_global_shortcuts(shell::App& app, std::unique_ptr<platform::GlobalShortcuts> facility,
                              CaptureTrigger trigger) {
  // The handler keeps a reference to app, so app must outlive the facility.
  facility->set_handler([&app](const platform::Accelerator& accelerator, platform::KeyState state) {
    on_global_shortcut(app, accelerator, state);
  });
  auto held = services(app);
  held->trigger = std::move(trigger);
  held->facility = std::move(facility);
}

// The previous argument decides how strict the pass is. Without it a bad shortcut is logged and
// skipped, and the rest are bound. With it the pass fails on a duplicate, or on an unusable text
// that previous did not contain; an unusable text that was already there is only logged.
Result<ShortcutBindings> register_bindings(platform::GlobalShortcuts& facility,
                                           const settings::Shortcuts& next,
                                           const settings::Shortcuts* previous) {
  // Clearing comes first, so a failure further down leaves the old set gone and perhaps part of
  // the new one registered. A caller that wants the old set back has to register it again.
  if (auto cleared = facility.unregister_all(); !cleared)
    log::warn(kLogTarget, "could not clear shortcuts: {}", cleared.error());
  ShortcutBindings bindings;
  for (const auto& [mode, text] : mode_texts(next)) {
    if (!*text) continue;
    std::string error;
    auto parsed = facility.parse(**text);
    if (!parsed) {
      error = unusable_shortcut_text(**text);
    } else if (std::any_of(bindings.begin(), bindings.end(),
                           [&](const auto& b) { return binding_holds(b, *parsed); })) {
      if (previous) return fail(std::string(kDuplicateShortcutText));
      error = kDuplicateShortcutText;
    } else if (auto registered = facility.register_accelerator(*parsed); !registered) {
      error = kHeldShortcutText;
    } else {
      bindings.push_back(binding_for(*parsed, mode));
      continue;
    }
    if (previous && !is_previous_text(*previous, **text)) return fail(std::move(error));
    log::warn(kLogTarget, "shortcut {}: {}", **text, error);
  }
  return bindings;
}

Result<ShortcutBindings> register_capture_shortcuts(shell::App& app,
                                                    const settings::Shortcuts& next,
                                                    const settings::Shortcuts* previous) {
  // Both sets are copied into the task, because it may run after this call gave up and the
  // caller's objects are gone.
  std::optional<settings::Shortcuts> before;
  if (previous) before = *previous;
  return on_main(app, [held = services(app), next, before]() -> Result<ShortcutBindings> {
    static NoGlobalShortcuts none;
    platform::GlobalShortcuts& facility = held->facility ? *held->facility : none;
    return register_bindings(facility, next, before ? &*before : nullptr);
  });
}

void set_tray_accelerator_setter(shell::App& app, TrayAcceleratorSetter setter) {
  auto held = services(app);
  std::lock_guard lock(held->tray_mutex);
  held->tray = std::move(setter);
}

void refresh_tray_accelerators(shell::App& app, const settings::Shortcuts& shortcuts,
                               const ShortcutBindings& bindings) {
  std::array<std::pair<std::string_view, std::optional<std::string>>, 3> items;
  std::size_t i = 0;
  for (const auto& [mode, text] : mode_texts(shortcuts)) {
    // The tray shows a shortcut only when it is both stored and bound, so one that could not be
    // registered gets no accelerator.
    const bool bound = std::any_of(bindings.begin(), bindings.end(),
                                   [mode = mode](const auto& b) { return b.mode == mode; });
    // Only a view of the mode name may be kept here, so to_string must return text that outlives
    // the posted task.
    items[i++] = {settings::to_string(mode),
                  *text && bound ? std::optional(tray_accelerator_text(**text)) : std::nullopt};
  }
  auto apply = [held = services(app), items] {
    TrayAcceleratorSetter setter;
    {
      std::lock_guard lock(held->tray_mutex);
      setter = held->tray;
    }
    if (!setter) return;  // the tray menu does not exist yet
    // A refused text is followed by an empty one, so the item does not go on showing an earlier
    // shortcut.
    for (const auto& [id, text] : items)
      if (!setter(id, text) && text) (void)setter(id, std::nullopt);
  };
  if (app.is_main_thread())
    apply();
  else
    app.post_main(std::move(apply));
}

Status restore_capture_shortcuts(shell::App& app, settings::Prefs& prefs,
                                 const settings::Shortcuts& stored) {
  auto registered = register_capture_shortcuts(app, stored, nullptr);
  // With no previous set a bad shortcut does not fail the call; a failure comes from on_main when
  // the app is closing, and an empty set is stored then.
  ShortcutBindings bindings = registered ? std::move(*registered) : ShortcutBindings{};
  refresh_tray_accelerators(app, stored, bindings);
  return prefs.replace_bindings(std::move(bindings));
}

Status register_shortcuts_from_settings(shell::App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return fail(std::string(kSettingsNotLoadedText));
  // Held until return, so no other holder of the lock can change the shortcuts between the read
  // and the storing of the bindings.
  auto write = prefs->lock_writes();
  if (!write) return fail(std::move(write.error()));
  auto stored = prefs->read([](const settings::Settings& s) { return s.shortcuts; });
  if (!stored) return fail(std::move(stored.error()));
  return restore_capture_shortcuts(app, *prefs, *stored);
}

void restore_shortcuts_in_background(shell::App& app) {
  // The restore waits for the write lock and the main thread, so it runs as a blocking task and
  // the caller, such as the window's destroyed handler, can return at once.
  app.blocking().submit([&app] {
    if (auto restored = register_shortcuts_from_settings(app); !restored)
      log::warn(kLogTarget, "could not restore shortcuts: {}", restored.error());
  });
}

void on_global_shortcut(shell::App& app, const platform::Accelerator& pressed,
                        platform::KeyState state) {
  // A release is ignored, so pressing and letting go starts one capture.
  if (state != platform::KeyState::Pressed) return;
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return;
  auto bindings = prefs->bindings();
  if (!bindings) return;
  for (const auto& binding : *bindings) {
    if (!binding_holds(binding, pressed)) continue;
    const auto& trigger = services(app)->trigger;
    // The trigger given at installation wins; without one the request goes to the trigger in
    // SettingsState.
    if (trigger)
      trigger(app, binding.mode);
    else
      trigger_capture(app, binding.mode);
    return;
  }
}

namespace {

Result<shell::Answer> pause_shortcuts(shell::App& app, shell::Invoke&) {
  // The facility is cleared first, and the bindings are emptied only if that succeeds. The stored
  // shortcuts stay untouched, which lets resume_shortcuts register them again.
  auto cleared = on_main(app, [held = services(app)]() -> Status {
    return held->facility ? held->facility->unregister_all() : Status{};
  });
  if (!cleared) return fail(std::move(cleared.error()));
  if (auto prefs = app.state<settings::Prefs>())
    if (auto emptied = prefs->replace_bindings({}); !emptied) return fail(std::move(emptied.error()));
  return shell::Answer::null();
}

Result<shell::Answer> resume_shortcuts(shell::App& app, shell::Invoke&) {
  if (auto resumed = register_shortcuts_from_settings(app); !resumed)
    return fail(std::move(resumed.error()));
  return shell::Answer::null();
}

}  // namespace

void register_shortcut_commands(shell::CommandTable& table) {
  table.add("pause_shortcuts", shell::Runs::Async, pause_shortcuts);
  table.add("resume_shortcuts", shell::Runs::Async, resume_shortcuts);
}

}  // namespace tr::settings
