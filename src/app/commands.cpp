/*
 * Fills the command table by passing it through the registration function of each command group in
 * turn. Nothing is added here directly, so a new group needs its header included above and its
 * call in the list. run_program calls this once, before the application exists, and freezes the
 * table straight after; this is the place for commands to be added.
 */
#include "app/commands.h"

#include "ai/agent_commands.h"
#include "app/table_commands.h"
#include "capture/capture_commands.h"
#include "capture/delay_commands.h"
#include "capture/snap_commands.h"
#include "capture/window_list_commands.h"
#include "delivery/delivery_commands.h"
#include "delivery/save_commands.h"
#include "delivery/send_commands.h"
#include "delivery/share_commands.h"
#include "delivery/share_link_commands.h"
#include "editor/burst/burst_commands.h"
#include "editor/burst/review_commands.h"
#include "editor/scroll/scroll_commands.h"
#include "library/library_commands.h"
#include "settings/settings_commands.h"
#include "settings/settings_ui_commands.h"
#include "settings/shortcuts.h"
#include "updates/update_commands.h"

namespace tr::app {

// The registration functions get only the table, since there is no App yet; a handler such as
// agent_program receives the App when it is invoked.
void register_commands(shell::CommandTable& table) {
  register_table_commands(table);
  settings::register_shortcut_commands(table);
  updates::register_update_commands(table);
  settings::register_settings_commands(table);
  settings::register_settings_ui_commands(table);
  capture::register_capture_commands(table);
  capture::register_delay_commands(table);
  delivery::register_save_commands(table);
  capture::register_snap_commands(table);
  capture::register_window_list_commands(table);
  delivery::register_delivery_commands(table);
  delivery::register_send_commands(table);
  delivery::register_share_commands(table);
  delivery::register_share_link_commands(table);
  library::register_library_commands(table);
  editor::scroll::register_scroll_commands(table);
  editor::burst::register_burst_commands(table);
  editor::burst::register_burst_review_commands(table);
  ai::register_agent_commands(table);
}

}  // namespace tr::app
