// get_launch_at_login and set_launch_at_login: the page commands over the launch-at-login entry
// (login_item.h). Both run on the async workers; failures are the entry's sentence.
#pragma once

#include "shell/command_table.h"

namespace tr::settings {

void register_login_item_commands(shell::CommandTable& table);

}  // namespace tr::settings
