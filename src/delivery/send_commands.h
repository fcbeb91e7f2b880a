// The Send-to page commands: `send_apps`, `app_icon`, `send_to_app`, `set_send_paste`,
// `send_list`, `set_send_list`, `add_send_app` and `restore_send_apps`. Registered once while the
// command table is built.
#pragma once

#include <filesystem>
#include <optional>

#include "base/result.h"
#include "settings/prefs.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "shell/invoke.h"

namespace tr::delivery {

void register_send_commands(shell::CommandTable& table);

// The part of `add_send_app` after the picker closed: null when nothing was chosen, else the
// new list (or the "isn't an app" sentence, or the picker's or the store's failure).
Result<shell::Answer> add_chosen_app(shell::App& app, settings::Prefs& prefs,
                                     Result<std::optional<std::filesystem::path>> chosen);

}  // namespace tr::delivery
