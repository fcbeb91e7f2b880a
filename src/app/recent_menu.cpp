// Until the recent-captures store lands there are no recent captures: the submenu lists none.

#include "app/recent_menu.h"

#include "app/tray_menu.h"
#include "settings/settings_access.h"
#include "shell/native_texts.h"

namespace tr::app {

void refresh_recent_menu(shell::App& app) {
  const bool keep = settings::current_settings_or_defaults(app).keep_history;
  auto rebuild = [&app, keep] {
    auto menu = app.state<app::TrayMenu>();
    auto tray = app.state<platform::Tray>();
    if (!menu || !tray) return;
    auto none = tray->create_item(
        "recent-none", shell::translate_native_text(app, app::kNoRecentText), false, std::nullopt);
    auto separator = tray->create_separator();
    if (!none || !separator) return;
    menu->recent_menu->remove_all();
    // An entry the tray refuses only leaves the submenu shorter; the next refresh tries again.
    (void)menu->recent_menu->append(*none);
    (void)menu->recent_menu->append(*separator);
    (void)menu->recent_menu->append(menu->keep_item);
    (void)menu->recent_menu->append(menu->clear_item);
    menu->keep_item->set_checked(keep);
    menu->clear_item->set_enabled(false);  // enabled only while a capture is listed
  };
  if (app.is_main_thread())
    rebuild();
  else
    (void)app.post_main(std::move(rebuild));
}

}  // namespace tr::app
