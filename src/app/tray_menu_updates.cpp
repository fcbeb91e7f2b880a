// The tray's part in updates: the restart item that appears once an update is ready, and the
// update toast shown with it.
#include "app/tray_menu.h"
#include "delivery/toast_window.h"
#include "shell/native_texts.h"

namespace tr::app {

std::string update_ready_version(const shell::Json& payload) {
  return payload.is_string() ? payload.get<std::string>() : std::string();
}

void on_update_ready(shell::App& app) {
  app.listen("update:ready", [&app](const shell::Json& payload) {
    (void)app.post_main(
        [&app, version = update_ready_version(payload)] { show_restart_to_update(app, version); });
  });
}

std::string restart_to_update_text(shell::App& app, std::string_view version) {
  std::string text = translate_native_text(app, "Restart to update to {0}");
  constexpr std::string_view placeholder = "{0}";
  for (auto at = text.find(placeholder); at != std::string::npos;
       at = text.find(placeholder, at + version.size()))
    text.replace(at, placeholder.size(), version);
  return text;
}

void show_restart_to_update(shell::App& app, const std::string& version) {
  if (auto menu = app.state<TrayMenu>()) {
    if (auto slot = menu->restart_slot.lock()) {
      if (!**slot) {
        auto tray = app.state<platform::Tray>();
        if (tray) {
          auto item = tray->create_item("restart-update", restart_to_update_text(app, version),
                                        true, std::nullopt);
          if (item) {
            (void)menu->menu->insert(*item, 0);  // kept even when the menu refused it
            **slot = TrayMenu::RestartSlot{*item, version};
          }
        }
      } else {
        (**slot)->item->set_text(restart_to_update_text(app, version));
        (**slot)->version = version;
      }
    }
  }

  // The toast only when none of the program's windows is in view.
  for (shell::Window* window : app.windows())
    if (window->is_visible()) return;
  auto display = delivery::toast_display_area(app);
  if (!display) return;
  delivery::show_toast(app, "toast.html?update=" + version, delivery::toast_area_of(*display));
}

}  // namespace tr::app
