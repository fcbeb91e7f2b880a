// The tray facility over libayatana-appindicator3 with GTK menus. The indicator exports the
// menu to a StatusNotifier host over the session bus; where no host's watcher runs it falls
// back to a GtkStatusIcon, which opens the same menu on a left and on a right click. The
// indicator takes its picture by icon name, so the icon's pixels are written as a PNG into a
// private folder (mode 0700) under the user's runtime folder, removed with the icon; the folders
// of processes that ended without removing theirs go with the next start's sweep.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "base/atomic_file.h"
#include "base/leftover_temporaries.h"
#include "base/log.h"
#include "base/process_folder.h"
#include "base/text.h"
#include "platform/linux/gtk_menu.h"
#include "platform/tray.h"

namespace tr::platform {

namespace {

// An indicator whose fallback status icon also carries the tooltip (the indicator itself only
// has a title, which StatusNotifier hosts show as the tooltip).
struct TooltipIndicator {
  AppIndicator parent;
};
struct TooltipIndicatorClass {
  AppIndicatorClass parent_class;
};

GType tooltip_indicator_get_type();
gpointer tooltip_indicator_parent_class = nullptr;

GtkStatusIcon* tooltip_indicator_fallback(AppIndicator* indicator) {
  auto* parent = reinterpret_cast<AppIndicatorClass*>(tooltip_indicator_parent_class);
  GtkStatusIcon* icon = parent->fallback ? parent->fallback(indicator) : nullptr;
  if (icon) {
    const gchar* title = app_indicator_get_title(indicator);
    // GtkStatusIcon is deprecated, but it is what the indicator itself falls back to.
    // clang-format off
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_status_icon_set_tooltip_text(icon, title ? title : "");
    G_GNUC_END_IGNORE_DEPRECATIONS
    // clang-format on
  }
  return icon;
}

void tooltip_indicator_class_init(gpointer klass, gpointer) {
  tooltip_indicator_parent_class = g_type_class_peek_parent(klass);
  reinterpret_cast<AppIndicatorClass*>(klass)->fallback = tooltip_indicator_fallback;
}

GType tooltip_indicator_get_type() {
  static const GType type = [] {
    GTypeInfo info{};
    info.class_size = sizeof(TooltipIndicatorClass);
    info.class_init = tooltip_indicator_class_init;
    info.instance_size = sizeof(TooltipIndicator);
    return g_type_register_static(APP_INDICATOR_TYPE, "TessaruneTrayIndicator", &info,
                                  GTypeFlags(0));
  }();
  return type;
}

// The folders of the icons' pictures in the user's runtime folder, named after their process.
constexpr std::string_view kIconFolderPrefix = "tessarune-tray";

// The icon's picture on disk: a private folder holding "<name>.png".
class IconFolder {
 public:
  ~IconFolder() {
    if (m_folder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }

  Status write(const std::string& name, const RgbaImage& image) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t(image.width) * image.height * 4)
      return fail("the tray picture's size doesn't match its pixels");
    auto made = make_process_folder(g_get_user_runtime_dir(), kIconFolderPrefix);
    if (!made)
      return fail(tr::format("couldn't make a folder for the tray picture ({})", made.error()));
    m_folder = made->string();
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
        image.pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4), nullptr, nullptr);
    GError* error = nullptr;
    gchar* png = nullptr;
    gsize png_size = 0;
    const bool encoded = gdk_pixbuf_save_to_buffer(pixbuf, &png, &png_size, "png", &error, nullptr);
    g_object_unref(pixbuf);
    if (!encoded) {
      std::string reason = error ? error->message : "unknown error";
      g_clear_error(&error);
      return fail(tr::format("couldn't write the tray picture ({})", reason));
    }
    auto written = write_file_atomically(m_folder + "/" + name + ".png",
                                         std::string_view(png, png_size));
    g_free(png);
    if (!written)
      return fail(
          tr::format("couldn't write the tray picture ({})", written.error().code.message()));
    return {};
  }
  const std::string& path() const { return m_folder; }

 private:
  std::string m_folder;
};

// The indicator asks for its session bus connection and starts watching for the desktop's
// StatusNotifier watcher at the same time. libayatana-appindicator 0.5 makes its proxy to the
// watcher when the watch first answers, with whatever connection it has by then: when the watch's
// answer comes first, it makes none (the connection is still null) and the indicator stays off
// the desktop for good, without falling back to a status icon either. Connecting to the bus
// before the indicator is made leaves its own request only a step to finish, so the watch's
// answer, a round trip later, almost always comes after; a check a moment after the start
// makes the indicator again in the rare case it still lost.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr guint kRegisteredCheckMs = 3000;
constexpr int kMostIndicators = 3;

class AyatanaTrayIcon final : public TrayIcon {
 public:
  AyatanaTrayIcon(std::shared_ptr<Menu> menu, std::unique_ptr<IconFolder> folder)
      : m_menu(std::move(menu)), m_folder(std::move(folder)), m_cancel(g_cancellable_new()) {}
  ~AyatanaTrayIcon() override {
    if (m_check) g_source_remove(m_check);
    g_cancellable_cancel(m_cancel);
    g_object_unref(m_cancel);
    if (m_indicator) {
      app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(m_indicator);
    }
    if (m_bus) {
      // Replies go out from the bus's own thread: a menu click that ends the program (Quit) is
      // answered, and the indicator's last signals are sent, before the process is gone.
      g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
      g_object_unref(m_bus);
    }
  }
  AyatanaTrayIcon(const AyatanaTrayIcon&) = delete;
  AyatanaTrayIcon& operator=(const AyatanaTrayIcon&) = delete;

  Status show(const std::string& indicator_id, const std::string& tooltip) {
    m_native_menu = gtk_menu::native_menu(*m_menu);
    if (!m_native_menu) return fail("the tray menu was made by another menu facility");
    m_id = indicator_id;
    m_tooltip = tooltip;
    // Without a session bus the indicator falls back to a status icon by itself.
    m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!make_indicator()) return fail("the tray icon couldn't be made");
    if (m_bus) m_check = g_timeout_add(kRegisteredCheckMs, &check_registered, this);
    return {};
  }

 private:
  bool make_indicator() {
    m_indicator = APP_INDICATOR(g_object_new(
        tooltip_indicator_get_type(), "id", m_id.c_str(), "category", "ApplicationStatus",
        "icon-name", m_id.c_str(), "icon-theme-path", m_folder->path().c_str(), nullptr));
    if (!m_indicator) return false;
    ++m_indicators_made;
    app_indicator_set_title(m_indicator, m_tooltip.c_str());
    app_indicator_set_icon_full(m_indicator, m_id.c_str(), m_tooltip.c_str());
    app_indicator_set_menu(m_indicator, m_native_menu);
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    return true;
  }

  bool connected() const {
    gboolean connected = FALSE;
    if (m_indicator) g_object_get(m_indicator, "connected", &connected, nullptr);
    return connected;
  }

  // A moment after the start: an indicator that is not connected is fine without a watcher on
  // the bus (its status icon stands in), and lost the start with one.
  static gboolean check_registered(gpointer data) {
    auto* self = static_cast<AyatanaTrayIcon*>(data);
    self->m_check = 0;
    if (self->connected()) return G_SOURCE_REMOVE;
    g_dbus_connection_call(self->m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "NameHasOwner",
                           g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"),
                           G_DBUS_CALL_FLAGS_NONE, -1, self->m_cancel, &on_watcher_known, self);
    return G_SOURCE_REMOVE;
  }

  static void on_watcher_known(GObject* bus, GAsyncResult* result, gpointer data) {
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (!reply) {
      g_error_free(error);  // cancelled with the icon, or no answer: nothing to mend
      return;
    }
    gboolean watched = FALSE;
    g_variant_get(reply, "(b)", &watched);
    g_variant_unref(reply);
    auto* self = static_cast<AyatanaTrayIcon*>(data);
    if (!watched || self->connected() || self->m_indicators_made >= kMostIndicators) return;
    log::info("tessarune_lib::tray",
              "the tray icon missed the desktop's status notifier watcher; making it again");
    // The lost indicator keeps a reference to itself: disposing it takes its objects off the
    // bus, so the new one can export its own under the same names.
    app_indicator_set_status(self->m_indicator, APP_INDICATOR_STATUS_PASSIVE);
    g_object_run_dispose(G_OBJECT(self->m_indicator));
    g_object_unref(self->m_indicator);
    self->m_indicator = nullptr;
    if (self->make_indicator())
      self->m_check = g_timeout_add(kRegisteredCheckMs, &check_registered, self);
  }

  std::shared_ptr<Menu> m_menu;  // shown by the indicator for as long as it lives
  std::unique_ptr<IconFolder> m_folder;
  GtkMenu* m_native_menu = nullptr;
  std::string m_id, m_tooltip;
  AppIndicator* m_indicator = nullptr;
  GDBusConnection* m_bus = nullptr;  // the shared connection, ready before the indicator asks
  GCancellable* m_cancel;
  guint m_check = 0;
  int m_indicators_made = 0;
};

class AyatanaTray final : public Tray {
 public:
  AyatanaTray() : m_context(std::make_shared<gtk_menu::MenuContext>()) {}

  Result<std::shared_ptr<MenuItem>> create_item(
      const std::string& id, const std::string& text, bool enabled,
      const std::optional<std::string>& accelerator) override {
    return gtk_menu::make_item(m_context, id, text, enabled, accelerator);
  }
  Result<std::shared_ptr<CheckMenuItem>> create_check_item(
      const std::string& id, const std::string& text, bool enabled, bool checked,
      const std::optional<std::string>& accelerator) override {
    return gtk_menu::make_check_item(m_context, id, text, enabled, checked, accelerator);
  }
  Result<std::shared_ptr<Submenu>> create_submenu(
      const std::string& text, bool enabled,
      const std::vector<std::shared_ptr<MenuEntry>>& entries) override {
    return gtk_menu::make_submenu(m_context, text, enabled, entries);
  }
  Result<std::shared_ptr<MenuEntry>> create_separator() override {
    return gtk_menu::make_separator();
  }
  Result<std::shared_ptr<Menu>> create_menu(
      const std::vector<std::shared_ptr<MenuEntry>>& entries) override {
    return gtk_menu::make_menu(entries);
  }

  Result<std::unique_ptr<TrayIcon>> create_icon(TrayIconOptions options) override {
    if (!options.menu) return fail("a tray icon needs a menu");
    // The indicator's id names its bus objects and its picture; the program's name keeps it
    // apart from other programs' icons.
    const char* program = g_get_prgname();
    const std::string indicator_id =
        std::string(program && *program ? program : "tessarune") + "-" + options.id;
    auto folder = std::make_unique<IconFolder>();
    if (auto written = folder->write(indicator_id, options.image); !written)
      return fail(written.error());
    m_context->set_handler(std::move(options.on_menu_event));
    auto icon = std::make_unique<AyatanaTrayIcon>(options.menu, std::move(folder));
    if (auto shown = icon->show(indicator_id, options.tooltip); !shown) return fail(shown.error());
    return std::unique_ptr<TrayIcon>(std::move(icon));
  }

 private:
  std::shared_ptr<gtk_menu::MenuContext> m_context;
};

}  // namespace

std::size_t remove_leftover_tray_folders() {
  return remove_leftover_folders(g_get_user_runtime_dir(), kIconFolderPrefix);
}

Result<std::shared_ptr<Tray>> create_tray() {
  if (!gdk_display_get_default()) return fail("the tray needs a display, and there is none");
  return std::shared_ptr<Tray>(std::make_shared<AyatanaTray>());
}

}  // namespace tr::platform
