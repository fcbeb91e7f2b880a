// Building the tray menu and icon, and re-texting the menu after a language change.

#include "app/tray_menu.h"

#include "app/tray_icon_image.h"
#include "base/text.h"
#include "delivery/save_last_items.h"
#include "settings/shortcuts.h"
#include "shell/native_texts.h"

namespace tr::app {

namespace {

// The English texts double as the keys handed to translate_native_text. They are kept after the
// build because a language change translates from the English again, not from the text on display.
constexpr std::string_view kCaptureRegion = "Capture region";
constexpr std::string_view kCaptureWindow = "Capture window";
constexpr std::string_view kCaptureFull = "Capture full screen";
constexpr std::string_view kCaptureAfterDelay = "Capture after a delay";
constexpr std::string_view kIn3 = "In 3 seconds";
constexpr std::string_view kIn5 = "In 5 seconds";
constexpr std::string_view kIn10 = "In 10 seconds";
constexpr std::string_view kSaveLast = "Save last screenshot";
constexpr std::string_view kSaveLastTo = "Save last screenshot to…";
constexpr std::string_view kRecentCaptures = "Recent captures";
constexpr std::string_view kClearRecent = "Clear recent captures…";
constexpr std::string_view kOpenFolder = "Open save folder";
constexpr std::string_view kSync = "Sync…";
constexpr std::string_view kSettings = "Settings…";
constexpr std::string_view kCheckUpdates = "Check for updates…";
constexpr std::string_view kAbout = "About Tessarune";
constexpr std::string_view kQuit = "Quit Tessarune";

// Collects entries, keeping the first failure; later steps check it before using them.
class Builder {
 public:
  // Unwraps a result into its pointer, or gives null and remembers the error. A later error
  // doesn't replace the first: if "window" and "delay-3" both fail, error() reports the one for
  // "window". The caller can thus create several items in a row and check once, as long as it
  // checks before a pointer is used.
  template <class T>
  std::shared_ptr<T> take(Result<std::shared_ptr<T>> made) {
    if (made) return std::move(*made);
    if (!m_error) m_error = made.error();
    return nullptr;
  }
  bool failed() const { return m_error.has_value(); }
  // Call only after failed() has answered true; without a stored error there is nothing to
  // dereference.
  const std::string& error() const { return *m_error; }

 private:
  std::optional<std::string> m_error;
};

// Maps a shortcut's id to its menu item. The ids match those the items are created with in
// build_tray_menu, and an unknown id gives null, which the accelerator setter turns into a
// failure.
std::shared_ptr<platform::MenuItem> capture_item(TrayMenu& menu, std::string_view id) {
  if (id == "region") return menu.region_item;
  if (id == "window") return menu.window_item;
  if (id == "full") return menu.full_item;
  return nullptr;
}

// Lets the other parts of the program reach the menu through the hooks they offer.
void connect_menu(shell::App& app, const std::shared_ptr<TrayMenu>& menu) {
  // The hooks hold the menu weakly, so a registered hook doesn't keep it alive. Each call locks
  // the pointer first: the accelerator setter fails when the menu is gone, the save setter then
  // does nothing.
  std::weak_ptr<TrayMenu> weak = menu;
  settings::set_tray_accelerator_setter(
      app, [weak](std::string_view id, const std::optional<std::string>& text) -> Status {
        auto held = weak.lock();
        if (!held) return fail("the tray menu is gone");
        auto item = capture_item(*held, id);
        if (!item) return fail(tr::format("the tray has no capture item {}", id));
        return item->set_accelerator(text);
      });
  // Both save items are created disabled and are switched together here.
  delivery::set_save_last_items_setter([weak](bool enabled) {
    if (auto held = weak.lock()) {
      held->save_last_item->set_enabled(enabled);
      held->save_last_to_item->set_enabled(enabled);
    }
  });
  // This hook captures no menu; retext_tray_menu looks it up in the app at each call.
  add_retext_hook(app, [](shell::App& app) { retext_tray_menu(app); });
}

}  // namespace

// Makes an enabled item with its text in the current language. The tray comes from the app's
// state, so it must be managed there before the first call.
Result<std::shared_ptr<platform::MenuItem>> translated_menu_item(
    shell::App& app, const std::string& id, std::string_view english,
    const std::optional<std::string>& accelerator) {
  auto tray = app.state<platform::Tray>();
  if (!tray) return fail("the tray isn't ready yet");
  return tray->create_item(id, translate_native_text(app, english), true, accelerator);
}

// The item starts enabled and checked; build_recent_menu later sets the mark from the stored
// setting.
Result<std::shared_ptr<platform::CheckMenuItem>> keep_recent_item(shell::App& app,
                                                                  const std::string& text) {
  auto tray = app.state<platform::Tray>();
  if (!tray) return fail("the tray isn't ready yet");
  return tray->create_check_item("recent-keep", text, true, true, std::nullopt);
}

Status build_tray_menu(shell::App& app, std::shared_ptr<platform::Tray> tray) {
  if (!tray) return fail("the tray isn't ready yet");
  // This has to come before the items, since translated_menu_item and keep_recent_item find the
  // tray through the app.
  app.manage(tray);
  auto menu = std::make_shared<TrayMenu>();
  auto t = [&app](std::string_view english) { return translate_native_text(app, english); };
  Builder b;

  // The entries in the order of the menu, the items of a submenu before the submenu.
  menu->region_item = b.take(translated_menu_item(app, "region", kCaptureRegion));
  menu->window_item = b.take(translated_menu_item(app, "window", kCaptureWindow));
  menu->full_item = b.take(translated_menu_item(app, "full", kCaptureFull));
  auto delay_3 = b.take(translated_menu_item(app, "delay-3", kIn3));
  auto delay_5 = b.take(translated_menu_item(app, "delay-5", kIn5));
  auto delay_10 = b.take(translated_menu_item(app, "delay-10", kIn10));
  // The submenu below takes these pointers, so a failed item must end the build here; otherwise a
  // null entry would be passed on.
  if (b.failed()) return fail(b.error());
  menu->delay_menu =
      b.take(tray->create_submenu(t(kCaptureAfterDelay), true, {delay_3, delay_5, delay_10}));
  auto first_separator = b.take(tray->create_separator());
  menu->save_last_item = b.take(tray->create_item("save-last", t(kSaveLast), false, std::nullopt));
  menu->save_last_to_item =
      b.take(tray->create_item("save-last-to", t(kSaveLastTo), false, std::nullopt));
  menu->keep_item = b.take(keep_recent_item(app, t(kKeepRecentText)));
  menu->clear_item =
      b.take(tray->create_item("recent-clear", t(kClearRecent), false, std::nullopt));
  if (b.failed()) return fail(b.error());
  // The submenu begins with its two fixed items only; the captures are put in by
  // build_recent_menu.
  menu->recent_menu =
      b.take(tray->create_submenu(t(kRecentCaptures), true, {menu->keep_item, menu->clear_item}));
  auto folder = b.take(translated_menu_item(app, "folder", kOpenFolder));
  auto sync = b.take(translated_menu_item(app, "sync", kSync));
  auto settings = b.take(translated_menu_item(app, "settings", kSettings, "CmdOrCtrl+,"));
  auto second_separator = b.take(tray->create_separator());
  auto check_updates = b.take(translated_menu_item(app, "check-updates", kCheckUpdates));
  auto about = b.take(translated_menu_item(app, "about", kAbout));
  auto quit = b.take(translated_menu_item(app, "quit", kQuit, "CmdOrCtrl+Q"));
  if (b.failed()) return fail(b.error());
  // The order of this list is the order on screen, whatever order the items were created in.
  menu->menu = b.take(tray->create_menu({menu->region_item, menu->window_item, menu->full_item,
                                         menu->delay_menu, first_separator, menu->save_last_item,
                                         menu->save_last_to_item, menu->recent_menu, folder, sync,
                                         settings, second_separator, check_updates, about, quit}));
  if (b.failed()) return fail(b.error());

  // Pairs each plain item with its English text for retext_tray_menu. The two submenus and the
  // check item are left out and re-texted there by name, so a new plain item needs a line here to
  // follow a language change.
  menu->texts = {{menu->region_item, std::string(kCaptureRegion)},
                 {menu->window_item, std::string(kCaptureWindow)},
                 {menu->full_item, std::string(kCaptureFull)},
                 {delay_3, std::string(kIn3)},
                 {delay_5, std::string(kIn5)},
                 {delay_10, std::string(kIn10)},
                 {menu->save_last_item, std::string(kSaveLast)},
                 {menu->save_last_to_item, std::string(kSaveLastTo)},
                 {menu->clear_item, std::string(kClearRecent)},
                 {folder, std::string(kOpenFolder)},
                 {check_updates, std::string(kCheckUpdates)},
                 {sync, std::string(kSync)},
                 {settings, std::string(kSettings)},
                 {about, std::string(kAbout)},
                 {quit, std::string(kQuit)}};
  // The hooks are connected only once the app has accepted this menu, so a refused second menu
  // never takes over from the first.
  if (!app.manage(menu)) return fail("the tray menu was built already");
  connect_menu(app, menu);
  return {};
}

// Needs both the tray and the finished menu in the app's state, so build_tray_menu must have
// succeeded before.
Status build_tray_icon(shell::App& app) {
  auto tray = app.state<platform::Tray>();
  auto menu = app.state<TrayMenu>();
  if (!tray || !menu) return fail("the tray icon needs its menu first");
  platform::TrayIconOptions options;
  options.id = "main";
  const auto& pixels = tray_icon_rgba();
  // The pixels are copied out of the shared static picture into the options, which are then moved
  // to the tray.
  options.image = {kTrayIconSize, kTrayIconSize, {pixels.begin(), pixels.end()}};
  options.tooltip = "Tessarune";
  options.menu = menu->menu;
  // One handler serves the whole menu and tells the entries apart by id. It refers to the app,
  // which therefore has to outlive the icon.
  options.on_menu_event = [&app](const std::string& id) { on_tray_menu_event(app, id); };
  auto icon = tray->create_icon(std::move(options));
  if (!icon) return fail(icon.error());
  // The app takes the icon over, so it lives on after this function returns.
  app.manage(std::shared_ptr<platform::TrayIcon>(std::move(*icon)));
  return {};
}

// Sets the texts anew on the existing items, so their order, enabled state and check mark stay as
// they are. Before the menu is built there is nothing to do.
void retext_tray_menu(shell::App& app) {
  auto menu = app.state<TrayMenu>();
  if (!menu) return;
  for (const auto& [item, english] : menu->texts)
    item->set_text(translate_native_text(app, english));
  menu->delay_menu->set_text(translate_native_text(app, kCaptureAfterDelay));
  menu->recent_menu->set_text(translate_native_text(app, kRecentCaptures));
  menu->keep_item->set_text(translate_native_text(app, kKeepRecentText));
  // The restart entry exists only while the slot is filled. Its text carries a version number, so
  // it is composed again from the stored version and can't come from the fixed list of texts.
  auto slot = menu->restart_slot.lock();
  if (slot && **slot) (**slot)->item->set_text(restart_to_update_text(app, (**slot)->version));
}

}  // namespace tr::app
