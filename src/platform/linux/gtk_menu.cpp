// Menu entries as GTK widgets. Each entry owns a reference to its widget, so an entry taken out
// of a menu stays usable; clicks are reported through the facility's shared context.

#include "platform/linux/gtk_menu.h"

#include <exception>
#include <utility>

#include "base/log.h"

namespace tr::platform::gtk_menu {

namespace {

constexpr const char* kLogTarget = "tessarune_lib::tray";

// What a click on an item needs: the context to report to and the item's id. Freed with the
// signal connection, when the widget goes.
struct ClickTarget {
  // Shared, so the context outlives each item that may still report to it.
  std::shared_ptr<MenuContext> context;
  std::string id;
};

void on_item_activate(GtkMenuItem*, gpointer data) {
  const auto* target = static_cast<const ClickTarget*>(data);
  target->context->report_click(target->id);
}

void free_click_target(gpointer data, GClosure*) { delete static_cast<ClickTarget*>(data); }

// Owns one reference to a widget (the floating one, sunk).
class WidgetRef {
 public:
  // A new widget carries a floating reference that the first container would take over. Sinking it
  // here makes it ours, so a menu adds a reference of its own and taking the entry out doesn't
  // free the widget.
  explicit WidgetRef(GtkWidget* widget) : m_widget(GTK_WIDGET(g_object_ref_sink(widget))) {
    // GTK 3 widgets start hidden; without this the entry would take its place in the menu unseen.
    gtk_widget_show(m_widget);
  }
  ~WidgetRef() { g_object_unref(m_widget); }
  WidgetRef(const WidgetRef&) = delete;
  WidgetRef& operator=(const WidgetRef&) = delete;
  GtkWidget* get() const { return m_widget; }

 private:
  GtkWidget* m_widget;
};

// Entries held by a GtkMenu, mirrored so that their handles live as long as they are shown.
class ShellEntries {
 public:
  explicit ShellEntries(GtkWidget* menu) : m_menu(menu) {}

  // Both checks come before any change, so a refused entry leaves the GTK menu and the mirror as
  // they were. The two lists are changed together and keep the same order, which makes a position
  // valid for both.
  Status insert(std::shared_ptr<MenuEntry> entry, std::size_t position) {
    // A cast across from the public interface to the GTK side. A null entry gives null as well and
    // is refused with the same message.
    auto* gtk_entry = dynamic_cast<GtkEntry*>(entry.get());
    if (!gtk_entry) return fail("that menu entry was made by another menu facility");
    GtkWidget* widget = gtk_entry->widget();
    // A widget can have only one parent. This also catches the same entry being added twice to one
    // menu.
    if (gtk_widget_get_parent(widget)) return fail("that menu entry is already in a menu");
    // A position past the end appends: with 3 entries, 10 becomes 3.
    if (position > m_entries.size()) position = m_entries.size();
    gtk_menu_shell_insert(GTK_MENU_SHELL(m_menu), widget, static_cast<gint>(position));
    m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    return {};
  }
  Status append(std::shared_ptr<MenuEntry> entry) {
    return insert(std::move(entry), m_entries.size());
  }
  // The container drops its references while the entries still hold theirs, so the widgets have to
  // leave the menu before the mirror is cleared. The cast needs no check because insert lets in
  // only entries that passed it.
  void remove_all() {
    for (const auto& entry : m_entries)
      gtk_container_remove(GTK_CONTAINER(m_menu), dynamic_cast<GtkEntry*>(entry.get())->widget());
    m_entries.clear();
  }
  const std::vector<std::shared_ptr<MenuEntry>>& entries() const { return m_entries; }
  // Stops at the first refused entry; the ones before it stay in the menu.
  Status fill(const std::vector<std::shared_ptr<MenuEntry>>& entries) {
    for (const auto& entry : entries)
      if (auto added = append(entry); !added) return added;
    return {};
  }

 private:
  GtkWidget* m_menu;  // owned by the holder
  std::vector<std::shared_ptr<MenuEntry>> m_entries;
};

// Text, enabled state and accelerator, common to items, check items and submenus.
template <class Interface>
class ItemBase : public Interface, public GtkEntry {
 public:
  // Takes over the widget's floating reference through m_widget, so the caller passes a freshly
  // made widget and doesn't release it.
  ItemBase(std::shared_ptr<MenuContext> context, std::string id, GtkWidget* widget)
      : m_context(std::move(context)), m_id(std::move(id)), m_widget(widget) {}
  // Runs before the members go, while the widget and the context's accelerator group still exist.
  ~ItemBase() override { clear_accelerator(); }

  const std::string& id() const override { return m_id; }
  GtkWidget* widget() const override { return m_widget.get(); }

  void set_text(std::string_view text) override {
    // GTK needs a terminated string, which a string_view doesn't promise, hence the copy.
    gtk_menu_item_set_label(GTK_MENU_ITEM(m_widget.get()), std::string(text).c_str());
  }
  void set_enabled(bool enabled) override { gtk_widget_set_sensitive(m_widget.get(), enabled); }

  Status set_accelerator(const std::optional<std::string>& text) override {
    // The old accelerator goes first, so a text that can't be parsed leaves the item with none
    // rather than with the former one.
    clear_accelerator();
    if (!text) return {};
    auto parsed = parse_menu_accelerator(*text);
    if (!parsed) return fail(parsed.error());
    gtk_widget_add_accelerator(m_widget.get(), "activate", m_context->accel_group(), parsed->key,
                               parsed->modifiers, GTK_ACCEL_VISIBLE);
    // Kept because GTK removes an accelerator only by the same key and modifiers it was added
    // with.
    m_accelerator = *parsed;
    return {};
  }

 protected:
  // Reports clicks of this item under its id; answers the handler's id for blocking.
  gulong connect_clicks() {
    // The target holds copies of the context and the id, not of the item, so the connection
    // doesn't keep the item alive. GTK frees it through free_click_target.
    return g_signal_connect_data(m_widget.get(), "activate", G_CALLBACK(on_item_activate),
                                 new ClickTarget{m_context, m_id}, free_click_target,
                                 GConnectFlags(0));
  }
  const std::shared_ptr<MenuContext>& context() const { return m_context; }

 private:
  void clear_accelerator() {
    if (!m_accelerator) return;
    gtk_widget_remove_accelerator(m_widget.get(), m_context->accel_group(), m_accelerator->key,
                                  m_accelerator->modifiers);
    m_accelerator.reset();
  }

  std::shared_ptr<MenuContext> m_context;
  std::string m_id;
  WidgetRef m_widget;
  std::optional<MenuAccelerator> m_accelerator;
};

class GtkItem final : public ItemBase<MenuItem> {
 public:
  GtkItem(std::shared_ptr<MenuContext> context, std::string id, const std::string& text)
      : ItemBase(std::move(context), std::move(id), gtk_menu_item_new_with_label(text.c_str())) {
    // The handler's id isn't kept, since nothing in a plain item activates it from code.
    connect_clicks();
  }
  Kind kind() const override { return Kind::Item; }
};

class GtkCheckItem final : public ItemBase<CheckMenuItem> {
 public:
  GtkCheckItem(std::shared_ptr<MenuContext> context, std::string id, const std::string& text,
               bool checked)
      : ItemBase(std::move(context), std::move(id),
                 gtk_check_menu_item_new_with_label(text.c_str())) {
    // The first mark is set before the handler is connected; the other way round, an item made
    // checked would report a click at once.
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget()), checked);
    m_click_handler = connect_clicks();
  }
  Kind kind() const override { return Kind::Check; }

  bool checked() const override {
    return gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(widget()));
  }
  void set_checked(bool checked) override {
    // GTK changes the mark by activating the item; that is no click.
    g_signal_handler_block(widget(), m_click_handler);
    gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget()), checked);
    g_signal_handler_unblock(widget(), m_click_handler);
  }

 private:
  // Needed by set_checked to silence this one handler while the mark changes.
  gulong m_click_handler = 0;
};

class GtkSubmenuEntry final : public ItemBase<Submenu> {
 public:
  // The context is copied into the base, not moved, because the same argument list also calls
  // next_submenu_id() on it and the order of evaluation isn't fixed. The first submenu of a
  // context gets "submenu-1". Clicks aren't connected, so opening a submenu reports nothing.
  GtkSubmenuEntry(std::shared_ptr<MenuContext> context, const std::string& text)
      : ItemBase(context, context->next_submenu_id(), gtk_menu_item_new_with_label(text.c_str())),
        m_menu(gtk_menu_new()),
        m_entries(m_menu) {
    // The item owns its submenu from here on.
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget()), m_menu);
  }
  Kind kind() const override { return Kind::Submenu; }

  Status append(std::shared_ptr<MenuEntry> entry) override {
    return m_entries.append(std::move(entry));
  }
  Status insert(std::shared_ptr<MenuEntry> entry, std::size_t position) override {
    return m_entries.insert(std::move(entry), position);
  }
  void remove_all() override { m_entries.remove_all(); }
  std::vector<std::shared_ptr<MenuEntry>> entries() const override { return m_entries.entries(); }
  Status fill(const std::vector<std::shared_ptr<MenuEntry>>& entries) {
    return m_entries.fill(entries);
  }

 private:
  GtkWidget* m_menu;  // owned by the item
  // Declared after m_menu because its constructor takes that pointer, and members are initialised
  // in the order of declaration.
  ShellEntries m_entries;
};

class GtkSeparatorEntry final : public MenuEntry, public GtkEntry {
 public:
  GtkSeparatorEntry() : m_widget(gtk_separator_menu_item_new()) {}
  Kind kind() const override { return Kind::Separator; }
  // Separators share one empty id; it is static because the caller gets a reference.
  const std::string& id() const override {
    static const std::string none;
    return none;
  }
  GtkWidget* widget() const override { return m_widget.get(); }

 private:
  WidgetRef m_widget;
};

class GtkTopMenu final : public Menu {
 public:
  // No menu item owns a top menu, so it sinks and holds the reference itself.
  GtkTopMenu() : m_menu(GTK_WIDGET(g_object_ref_sink(gtk_menu_new()))), m_entries(m_menu) {}
  // Destroying a GTK container destroys its children too. The entries are taken out first so that
  // those someone else still holds keep a working widget; only then is the menu destroyed and its
  // reference given back.
  ~GtkTopMenu() override {
    m_entries.remove_all();
    gtk_widget_destroy(m_menu);
    g_object_unref(m_menu);
  }
  GtkTopMenu(const GtkTopMenu&) = delete;
  GtkTopMenu& operator=(const GtkTopMenu&) = delete;

  Status append(std::shared_ptr<MenuEntry> entry) override {
    return m_entries.append(std::move(entry));
  }
  Status insert(std::shared_ptr<MenuEntry> entry, std::size_t position) override {
    return m_entries.insert(std::move(entry), position);
  }
  void remove_all() override { m_entries.remove_all(); }
  // The caller gets a copy of the list, so it can change the menu while walking through it.
  std::vector<std::shared_ptr<MenuEntry>> entries() const override { return m_entries.entries(); }
  Status fill(const std::vector<std::shared_ptr<MenuEntry>>& entries) {
    return m_entries.fill(entries);
  }
  // Borrowed: the pointer is good only as long as this menu lives, unless the caller takes a
  // reference.
  GtkMenu* native() const { return GTK_MENU(m_menu); }

 private:
  GtkWidget* m_menu;
  ShellEntries m_entries;
};

}  // namespace

MenuContext::MenuContext() : m_accel_group(gtk_accel_group_new()) {}

MenuContext::~MenuContext() { g_object_unref(m_accel_group); }

// Swaps in a new function object instead of assigning to the old one, so a handler that is running
// stays whole until it returns.
void MenuContext::set_handler(std::function<void(const std::string&)> handler) {
  m_handler = std::make_shared<const std::function<void(const std::string&)>>(std::move(handler));
}

void MenuContext::report_click(const std::string& id) const {
  auto handler = m_handler;  // the handler may replace itself while it runs
  // Both tests are needed: the pointer is null until a handler is set, and setting an empty
  // function gives a pointer that isn't null but can't be called.
  if (!handler || !*handler) return;
  try {
    (*handler)(id);
  } catch (const std::exception& error) {
    log::error(kLogTarget, "the menu item {} failed: {}", id, error.what());
  } catch (...) {
    log::error(kLogTarget, "the menu item {} failed", id);
  }
}

Result<std::shared_ptr<MenuItem>> make_item(const std::shared_ptr<MenuContext>& context,
                                            const std::string& id, const std::string& text,
                                            bool enabled,
                                            const std::optional<std::string>& accelerator) {
  auto item = std::make_shared<GtkItem>(context, id, text);
  item->set_enabled(enabled);
  (void)item->set_accelerator(accelerator);  // an unreadable text leaves the item without one
  return item;
}

Result<std::shared_ptr<CheckMenuItem>> make_check_item(
    const std::shared_ptr<MenuContext>& context, const std::string& id, const std::string& text,
    bool enabled, bool checked, const std::optional<std::string>& accelerator) {
  auto item = std::make_shared<GtkCheckItem>(context, id, text, checked);
  item->set_enabled(enabled);
  (void)item->set_accelerator(accelerator);  // an unreadable text leaves the item without one
  return item;
}

Result<std::shared_ptr<Submenu>> make_submenu(
    const std::shared_ptr<MenuContext>& context, const std::string& text, bool enabled,
    const std::vector<std::shared_ptr<MenuEntry>>& entries) {
  auto submenu = std::make_shared<GtkSubmenuEntry>(context, text);
  submenu->set_enabled(enabled);
  // One refused entry fails the whole submenu, and the caller gets the reason instead of a part of
  // it.
  if (auto filled = submenu->fill(entries); !filled) return fail(filled.error());
  return submenu;
}

Result<std::shared_ptr<MenuEntry>> make_separator() {
  return std::make_shared<GtkSeparatorEntry>();
}

Result<std::shared_ptr<Menu>> make_menu(const std::vector<std::shared_ptr<MenuEntry>>& entries) {
  auto menu = std::make_shared<GtkTopMenu>();
  // On failure the menu goes out of scope here, and its destructor takes out the entries already
  // added, so the caller can put them in another menu.
  if (auto filled = menu->fill(entries); !filled) return fail(filled.error());
  return menu;
}

GtkMenu* native_menu(const Menu& menu) {
  // The pointer form of the cast gives null for another kind of menu, where the reference form
  // would throw.
  const auto* top = dynamic_cast<const GtkTopMenu*>(&menu);
  return top ? top->native() : nullptr;
}

}  // namespace tr::platform::gtk_menu
