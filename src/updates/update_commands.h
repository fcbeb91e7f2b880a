// The page commands of updates and of the About section: check_for_updates, update_status,
// download_update, restart_to_update, app_version and open_release_notes.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "shell/command_table.h"

namespace tr::updates {

void register_update_commands(shell::CommandTable& table);

// The release-notes page of a version ("…/changelog/#v0-9-0"), or "That isn't a Tessarune
// version." unless it is 1 to 20 characters of digits and dots.
Result<std::string> release_notes_address(std::string_view version);

}  // namespace tr::updates
