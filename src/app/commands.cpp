#include "app/commands.h"

namespace tr::app {

void register_commands(shell::CommandTable& /*table*/) {
  // Each subsystem's registration joins here as it lands.
}

}  // namespace tr::app
