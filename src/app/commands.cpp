#include "app/commands.h"

#include "app/table_commands.h"

namespace tr::app {

void register_commands(shell::CommandTable& table) {
  register_table_commands(table);
}

}  // namespace tr::app
