// Menu entries over GTK menus (GtkMenu, GtkMenuItem, GtkCheckMenuItem, GtkSeparatorMenuItem),
// shared by the tray facility of this folder. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/tray.h"

namespace tr::platform::gtk_menu {

// A parsed accelerator text: a key value and GDK modifier bits.
struct MenuAccelerator {
  guint key = 0;
  GdkModifierType modifiers = GdkModifierType(0);
};

// Reads an accelerator text: tokens joined by "+", blanks around a token ignored, tokens
// compared without regard to case. Modifiers: Control ("Control", "Ctrl", "CmdOrCtrl",
// "CmdOrControl", "CommandOrCtrl", "CommandOrControl"), Alt ("Alt", "Option"), Shift, Super
// ("Super", "Cmd", "Command"). Exactly one key: a W3C key code name ("KeyA", "Digit4", "F5",
// "PrintScreen", "Comma" ...), a letter or digit as the tray shows them ("A", "4"), or one
// printable character (","). The failure names what is wrong.
Result<MenuAccelerator> parse_menu_accelerator(std::string_view text);

// What the entries of one facility share: the accelerator group that carries the texts shown
// beside items (never attached to a window, so pressing the keys does nothing), the handler
// of clicks, and the counter behind generated submenu ids.
class MenuContext {
 public:
  MenuContext();
  ~MenuContext();
  MenuContext(const MenuContext&) = delete;
  MenuContext& operator=(const MenuContext&) = delete;

  GtkAccelGroup* accel_group() const { return m_accel_group; }
  void set_handler(std::function<void(const std::string&)> handler);
  // Calls the handler with the id; a handler that throws is logged, never unwound into GTK.
  void report_click(const std::string& id) const;
  std::string next_submenu_id() { return "submenu-" + std::to_string(++m_submenus); }

 private:
  GtkAccelGroup* m_accel_group = nullptr;
  std::shared_ptr<const std::function<void(const std::string&)>> m_handler;
  std::uint64_t m_submenus = 0;
};

// The GTK side of every entry this facility makes.
class GtkEntry {
 public:
  virtual ~GtkEntry() = default;
  virtual GtkWidget* widget() const = 0;
};

Result<std::shared_ptr<MenuItem>> make_item(const std::shared_ptr<MenuContext>& context,
                                            const std::string& id, const std::string& text,
                                            bool enabled,
                                            const std::optional<std::string>& accelerator);
Result<std::shared_ptr<CheckMenuItem>> make_check_item(
    const std::shared_ptr<MenuContext>& context, const std::string& id, const std::string& text,
    bool enabled, bool checked, const std::optional<std::string>& accelerator);
Result<std::shared_ptr<Submenu>> make_submenu(
    const std::shared_ptr<MenuContext>& context, const std::string& text, bool enabled,
    const std::vector<std::shared_ptr<MenuEntry>>& entries);
Result<std::shared_ptr<MenuEntry>> make_separator();
Result<std::shared_ptr<Menu>> make_menu(const std::vector<std::shared_ptr<MenuEntry>>& entries);

// The GtkMenu of a menu made here, or null for a menu of another facility.
GtkMenu* native_menu(const Menu& menu);

}  // namespace tr::platform::gtk_menu
