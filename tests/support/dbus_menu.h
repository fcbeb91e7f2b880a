// A tray as a desktop sees it over the session bus, for end-to-end tests: a StatusNotifier
// watcher of our own that an indicator registers with, and a host's reading of the menu it
// exports over com.canonical.dbusmenu (layout, texts, clicks). Test thread only, except where
// a class says otherwise; failures show as empty results, with the bus's last error kept.
#pragma once

#include <gio/gio.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/eventually.h"

namespace tr::test {

// ---- A StatusNotifier watcher, enough for an item to register ----

inline constexpr const char* kWatcherXml =
    "<node><interface name='org.kde.StatusNotifierWatcher'>"
    "<method name='RegisterStatusNotifierItem'><arg type='s' direction='in'/></method>"
    "<method name='RegisterStatusNotifierHost'><arg type='s' direction='in'/></method>"
    "<property name='RegisteredStatusNotifierItems' type='as' access='read'/>"
    "<property name='IsStatusNotifierHostRegistered' type='b' access='read'/>"
    "<property name='ProtocolVersion' type='i' access='read'/>"
    "</interface></node>";

// Stands in for a desktop's StatusNotifier watcher so the indicator can register with it.
class Watcher {
 public:
  Watcher() : m_context(g_main_context_new()), m_loop(g_main_loop_new(m_context, FALSE)) {
    using namespace std::chrono_literals;
    m_thread = std::thread([this] { run(); });
    // A request may wait in the queue while an earlier owner lets the name go.
    eventually([this] { return m_owned.load() || m_failed.load(); }, 10s);
  }
  ~Watcher() {
    // Quit from inside the loop, so that a loop not yet running still sees it.
    GSource* quit = g_idle_source_new();
    g_source_set_callback(
        quit,
        [](gpointer loop) {
          g_main_loop_quit(static_cast<GMainLoop*>(loop));
          return G_SOURCE_REMOVE;
        },
        m_loop, nullptr);
    g_source_attach(quit, m_context);
    g_source_unref(quit);
    m_thread.join();
    g_main_loop_unref(m_loop);
    g_main_context_unref(m_context);
  }
  bool owned() const { return m_owned; }

  std::optional<std::pair<std::string, std::string>> item() {
    std::lock_guard lock(m_mutex);
    return m_item;
  }

 private:
  void run() {
    g_main_context_push_thread_default(m_context);
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    GDBusConnection* bus =
        address ? g_dbus_connection_new_for_address_sync(
                      address,
                      GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                           G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                      nullptr, nullptr, &error)
                : nullptr;
    g_free(address);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kWatcherXml, nullptr);
    static const GDBusInterfaceVTable vtable = {on_call, on_property, nullptr, {}};
    guint object = 0, name = 0;
    if (bus && node) {
      object = g_dbus_connection_register_object(bus, "/StatusNotifierWatcher", node->interfaces[0],
                                                 &vtable, this, nullptr, nullptr);
      name = g_bus_own_name_on_connection(
          bus, "org.kde.StatusNotifierWatcher", G_BUS_NAME_OWNER_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<Watcher*>(self)->m_owned = true;
          },
          [](GDBusConnection*, const gchar*, gpointer self) {
            static_cast<Watcher*>(self)->m_owned = false;
          },
          this, nullptr);
      g_main_loop_run(m_loop);
      g_bus_unown_name(name);
      g_dbus_connection_unregister_object(bus, object);
      // The next test's watcher finds the name free.
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
    } else {
      m_failed = true;
    }
    g_clear_error(&error);
    if (node) g_dbus_node_info_unref(node);
    if (bus) g_object_unref(bus);
    g_main_context_pop_thread_default(m_context);
  }

  static void on_call(GDBusConnection*, const gchar* sender, const gchar*, const gchar*,
                      const gchar* method, GVariant* parameters, GDBusMethodInvocation* call,
                      gpointer data) {
    auto* self = static_cast<Watcher*>(data);
    if (g_strcmp0(method, "RegisterStatusNotifierItem") == 0) {
      const gchar* service = nullptr;
      g_variant_get(parameters, "(&s)", &service);
      std::lock_guard lock(self->m_mutex);
      // The item names its object path; the bus name is the caller's.
      if (!self->m_item) self->m_item.emplace(sender, service);
    }
    g_dbus_method_invocation_return_value(call, nullptr);
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar*,
                               const gchar* property, GError**, gpointer) {
    if (g_strcmp0(property, "IsStatusNotifierHostRegistered") == 0)
      return g_variant_new_boolean(TRUE);
    if (g_strcmp0(property, "ProtocolVersion") == 0) return g_variant_new_int32(0);
    return g_variant_new_strv(nullptr, 0);
  }

  GMainContext* m_context;
  GMainLoop* m_loop;
  std::thread m_thread;
  std::atomic<bool> m_owned{false}, m_failed{false};
  std::mutex m_mutex;
  std::optional<std::pair<std::string, std::string>> m_item;
};

// ---- Reading an exported menu as a host does ----

// One entry of an exported menu, with its properties and children, as a host reads it.
struct MenuNode {
  int id = 0;
  std::map<std::string, std::shared_ptr<GVariant>> props;
  std::vector<MenuNode> children;

  std::string text(const std::string& key) const {
    auto it = props.find(key);
    return it == props.end() || !g_variant_is_of_type(it->second.get(), G_VARIANT_TYPE_STRING)
               ? ""
               : g_variant_get_string(it->second.get(), nullptr);
  }
  std::optional<bool> flag(const std::string& key) const {
    auto it = props.find(key);
    if (it == props.end() || !g_variant_is_of_type(it->second.get(), G_VARIANT_TYPE_BOOLEAN))
      return {};
    return g_variant_get_boolean(it->second.get());
  }
};

inline MenuNode read_node(GVariant* tuple) {
  MenuNode node;
  GVariant* props = nullptr;
  GVariant* children = nullptr;
  g_variant_get(tuple, "(i@a{sv}@av)", &node.id, &props, &children);
  GVariantIter iter;
  g_variant_iter_init(&iter, props);
  const gchar* key = nullptr;
  GVariant* value = nullptr;
  while (g_variant_iter_next(&iter, "{&sv}", &key, &value))
    node.props.emplace(key, std::shared_ptr<GVariant>(value, g_variant_unref));
  for (gsize i = 0; i < g_variant_n_children(children); ++i) {
    GVariant* boxed = g_variant_get_child_value(children, i);
    GVariant* child = g_variant_get_variant(boxed);
    node.children.push_back(read_node(child));
    g_variant_unref(child);
    g_variant_unref(boxed);
  }
  g_variant_unref(props);
  g_variant_unref(children);
  return node;
}

// Talks to an indicator over the session bus as a host does: its properties, menu and clicks.
class Bus {
 public:
  Bus() : m_bus(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {}
  ~Bus() {
    if (m_bus) g_object_unref(m_bus);
  }
  bool ok() const { return m_bus != nullptr; }

  // Calls a method and answers its reply (owned by the caller), or null.
  GVariant* call(const std::string& name, const std::string& path, const char* interface,
                 const char* method, GVariant* args, const char* reply_type) {
    GError* error = nullptr;
    GVariant* reply =
        g_dbus_connection_call_sync(m_bus, name.c_str(), path.c_str(), interface, method, args,
                                    reply_type ? G_VARIANT_TYPE(reply_type) : nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
    if (error) {
      m_last_error = error->message;
      g_error_free(error);
    }
    return reply;
  }
  std::optional<std::string> string_property(const std::string& name, const std::string& path,
                                             const char* property) {
    GVariant* reply = call(name, path, "org.freedesktop.DBus.Properties", "Get",
                           g_variant_new("(ss)", "org.kde.StatusNotifierItem", property), "(v)");
    if (!reply) return std::nullopt;
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    std::string text = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    g_variant_unref(reply);
    return text;
  }
  std::optional<MenuNode> layout(const std::string& name, const std::string& path) {
    GVariant* reply =
        call(name, path, "com.canonical.dbusmenu", "GetLayout",
             g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), "(u(ia{sv}av))");
    if (!reply) return std::nullopt;
    GVariant* root = g_variant_get_child_value(reply, 1);
    MenuNode node = read_node(root);
    g_variant_unref(root);
    g_variant_unref(reply);
    return node;
  }
  bool click(const std::string& name, const std::string& path, int id) {
    GVariant* reply =
        call(name, path, "com.canonical.dbusmenu", "Event",
             g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u), nullptr);
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }
  const std::string& last_error() const { return m_last_error; }

 private:
  GDBusConnection* m_bus;
  std::string m_last_error;
};

// One line per entry, as in the menu: "---" for separators, "> " for submenus with their
// entries indented, "[x] "/"[ ] " for check items, then "(disabled)" and "<shortcut>".
inline void describe(const MenuNode& node, int depth, std::ostringstream& out) {
  for (const MenuNode& entry : node.children) {
    out << std::string(depth * 2, ' ');
    if (entry.text("type") == "separator") {
      out << "---\n";
      continue;
    }
    if (entry.text("children-display") == "submenu") out << "> ";
    if (entry.text("toggle-type") == "checkmark") {
      auto state = entry.props.find("toggle-state");
      const bool on = state != entry.props.end() && g_variant_get_int32(state->second.get()) == 1;
      out << (on ? "[x] " : "[ ] ");
    }
    out << entry.text("label");
    if (entry.flag("enabled") == false) out << " (disabled)";
    if (entry.flag("visible") == false) out << " (hidden)";
    if (auto shortcut = entry.props.find("shortcut"); shortcut != entry.props.end()) {
      out << " <";
      GVariant* keys = g_variant_get_child_value(shortcut->second.get(), 0);
      for (gsize i = 0; i < g_variant_n_children(keys); ++i) {
        GVariant* key = g_variant_get_child_value(keys, i);
        out << (i ? "+" : "") << g_variant_get_string(key, nullptr);
        g_variant_unref(key);
      }
      g_variant_unref(keys);
      out << ">";
    }
    out << "\n";
    if (!entry.children.empty()) describe(entry, depth + 1, out);
  }
}

inline std::string describe(const MenuNode& root) {
  std::ostringstream out;
  describe(root, 0, out);
  return out.str();
}

inline std::optional<int> id_of(const MenuNode& node, const std::string& label) {
  for (const MenuNode& entry : node.children) {
    if (entry.text("label") == label) return entry.id;
    if (auto found = id_of(entry, label)) return found;
  }
  return std::nullopt;
}

}  // namespace tr::test
