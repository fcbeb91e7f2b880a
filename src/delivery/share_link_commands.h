// The toast's and the settings page's share-link commands (`share_links`, `copy_share_link`,
// `start_share_link`). Registered once while the command table is built.
#pragma once

#include "shell/command_table.h"

namespace tr::delivery {

void register_share_link_commands(shell::CommandTable& table);

}  // namespace tr::delivery
