// The one way a whole new settings record becomes the current one (merge, normalise, register
// changed shortcuts, save, store, bring the window, native texts and agents folder in line,
// announce), its two front ends (a whole record, a patch of top-level keys), the save-defaults
// writer, and the settings:changed announcement. Any thread but the main thread (the change
// waits for shortcut registration and saves a file); failures are the sentences the commands
// answer.
#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "settings/prefs.h"
#include "settings/settings.h"
#include "shell/app.h"

namespace tr::settings {

// The change sequence for a caller that already holds the write lock and copied `before`
// under it: candidate = normalize(merge(before, incoming)); registers the shortcuts when they
// differ from before (putting the old ones back when that fails, and failing with the
// registration's sentence); merges again against the current record, saves and stores it;
// applies the window look and theme, native texts and agents settings that changed; emits
// settings:changed. Answers the stored record.
Result<Settings> commit_held_change(shell::App& app, Prefs& prefs, const Settings& before,
                                    Settings incoming);

// Takes the write lock, copies the current record as `before`, and runs the sequence.
Result<Settings> commit_settings_change(shell::App& app, Prefs& prefs, Settings incoming);

// Lays `patch` (top-level keys in the page form, each value whole) over the current record in
// ascending key order, reads it back and runs the sequence. A patch that is not an object, a
// key the record lacks or a value that does not read fails with the Change sentence; nothing
// is saved then.
Result<Settings> apply_settings_patch(shell::App& app, Prefs& prefs, const nlohmann::json& patch);

// Makes a save's output choices the defaults: `saveFormat`, `compression` and, when a size is
// given, `maxFileSize` (0: no limit, else held to 10..10000). Saves and announces the record;
// nothing else changes and the record is not normalised.
Status set_save_defaults(shell::App& app, Prefs& prefs, SaveFormat format,
                         Compression compression, std::optional<std::uint32_t> max_size);

// Sends settings:changed with the whole record in the page form to every window (through the
// managed Prefs' hook when it is wired, else the shell's broadcast). Fails without sending when
// the record has a path that is not valid UTF-8; callers ignore the failure.
Status emit_settings_changed(shell::App& app, const Settings& settings);

}  // namespace tr::settings
