// The notification-area icon and its native menu: menu entries (items, check items, submenus,
// separators) shared by handle, so that whoever holds an entry changes what the menu shows at
// once; and the icon, which shows a picture with a tooltip and opens the menu on a left or a
// right click. Main thread only: every method, and the menu-event handler, which the facility
// calls from the main loop. Failures are the facility's own sentences.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"

namespace tr::platform {

// One entry of a menu. The same entry may sit in one menu at a time.
class MenuEntry {
 public:
  enum class Kind { Item, Check, Submenu, Separator };
  virtual ~MenuEntry() = default;
  virtual Kind kind() const = 0;
  // The id reported when the entry is clicked; separators have none ("") and submenus a
  // generated one, and neither is ever reported.
  virtual const std::string& id() const = 0;
};

// An entry with a text: an item, a check item or a submenu.
class MenuItem : public MenuEntry {
 public:
  virtual void set_text(std::string_view text) = 0;
  virtual void set_enabled(bool enabled) = 0;
  // The accelerator text shown beside the item (modifier tokens and a key joined by "+", as
  // "Control+Shift+KeyA", "Ctrl+Shift+A", "CmdOrCtrl+," or "PrintScreen"); none clears it. A
  // text the facility cannot read fails and leaves the item without an accelerator. Only
  // shown: pressing the keys does nothing through the menu.
  virtual Status set_accelerator(const std::optional<std::string>& text) = 0;
};

// An item with a check mark. A click toggles the mark before the click is reported.
class CheckMenuItem : public MenuItem {
 public:
  virtual bool checked() const = 0;
  // Sets the mark without reporting a click.
  virtual void set_checked(bool checked) = 0;
};

// What holds entries in order: the top-level menu and submenus.
class MenuShell {
 public:
  virtual ~MenuShell() = default;
  virtual Status append(std::shared_ptr<MenuEntry> entry) = 0;
  // Inserts before the entry now at `position` (at the end when position >= the count).
  virtual Status insert(std::shared_ptr<MenuEntry> entry, std::size_t position) = 0;
  // Removes every entry; the entries themselves stay usable.
  virtual void remove_all() = 0;
  virtual std::vector<std::shared_ptr<MenuEntry>> entries() const = 0;
};

class Submenu : public MenuItem, public MenuShell {};

class Menu : public MenuShell {};

struct TrayIconOptions {
  std::string id;  // unique among this program's icons
  RgbaImage image;  // straight alpha
  std::string tooltip;
  std::shared_ptr<Menu> menu;  // opens on a left and on a right click
  // Called with the id of each clicked item or check item of the menu and its submenus.
  std::function<void(const std::string& item_id)> on_menu_event;
};

// The icon on screen; it goes away with the object.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
};

// The facility that makes entries, menus and icons.
class Tray {
 public:
  virtual ~Tray() = default;

  // An item that reports `id` when clicked. An accelerator text that cannot be read leaves the
  // item without one (the item is made all the same).
  virtual Result<std::shared_ptr<MenuItem>> create_item(
      const std::string& id, const std::string& text, bool enabled,
      const std::optional<std::string>& accelerator) = 0;
  virtual Result<std::shared_ptr<CheckMenuItem>> create_check_item(
      const std::string& id, const std::string& text, bool enabled, bool checked,
      const std::optional<std::string>& accelerator) = 0;
  virtual Result<std::shared_ptr<Submenu>> create_submenu(
      const std::string& text, bool enabled,
      const std::vector<std::shared_ptr<MenuEntry>>& entries) = 0;
  virtual Result<std::shared_ptr<MenuEntry>> create_separator() = 0;
  virtual Result<std::shared_ptr<Menu>> create_menu(
      const std::vector<std::shared_ptr<MenuEntry>>& entries) = 0;

  virtual Result<std::unique_ptr<TrayIcon>> create_icon(TrayIconOptions options) = 0;
};

// The facility of this platform. Main thread, once the toolkit is initialised.
Result<std::shared_ptr<Tray>> create_tray();

// Removes the folders that icons of processes of this program left on disk when the process
// ended without removing its icon; a running copy's stay. Blocking; any thread. Answers how
// many went.
std::size_t remove_leftover_tray_folders();

}  // namespace tr::platform
