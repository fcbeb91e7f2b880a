#include "shell/gtk/gtk_window.h"

#include <cmath>

#include "base/log.h"
#include "base/text.h"
#include "shell/gtk/gtk_app.h"

namespace tr::shell::gtk {

namespace {

int to_units(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp& app, std::uint64_t id, const WindowSettings& s,
                               WebKitWebContext* context, WebKitUserContentManager* scripts)
    : m_app(app),
      m_id(id),
      m_label(s.label),
      m_focus_on_first_show(s.focus),
      m_focusable(s.focusable),
      m_theme(s.theme) {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(m_window);
  gtk_window_set_title(win, s.title.c_str());
  gtk_window_set_default_size(win, to_units(s.width), to_units(s.height));
  gtk_window_set_resizable(win, s.resizable);
  gtk_window_set_decorated(win, s.decorations);
  gtk_window_set_keep_above(win, s.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, s.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, s.skip_taskbar);
  gtk_window_set_accept_focus(win, s.focusable);
  gtk_window_set_focus_on_map(win, s.focus && s.focusable);
  gtk_window_set_deletable(win, s.closable);
  if (!s.maximizable && !s.minimizable) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
  if (s.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (s.x && s.y) gtk_window_move(win, to_units(*s.x), to_units(*s.y));

  if (s.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(m_window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(m_window, visual);
    gtk_widget_set_app_paintable(m_window, TRUE);
  }

  m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", scripts, nullptr));
  if (s.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(m_view, &clear);
  }
  WebKitSettings* settings = webkit_web_view_get_settings(m_view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);

  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_gtk_destroy), this);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(m_view, "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(m_view, "button-release-event", G_CALLBACK(on_button_press), this);
  // No browser context menu and no new web views: these are application windows.
  g_signal_connect(m_view, "context-menu", G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*,
                                                          GdkEvent*, WebKitHitTestResult*,
                                                          gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  g_signal_connect(m_view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*,
                                                    gpointer) -> GtkWidget* { return nullptr; }),
                   nullptr);

  gtk_widget_show(GTK_WIDGET(m_view));
  gtk_widget_realize(m_window);
  webkit_web_view_load_uri(m_view, (std::string(kPageOrigin) + "/" + s.url).c_str());
  if (s.visible) show();
}

GtkShellWindow::~GtkShellWindow() {
  if (m_window) {
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_widget_destroy(m_window);
  }
}

void GtkShellWindow::show() {
  if (!m_window) return;
  m_shown_once = true;
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), m_focusable);
  gtk_widget_show(m_window);
  if (m_focusable) gtk_window_present(GTK_WINDOW(m_window));
}

void GtkShellWindow::show_inactive() {
  if (!m_window) return;
  m_shown_once = true;
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), FALSE);
  gtk_widget_show(m_window);
}

void GtkShellWindow::hide() {
  if (m_window) gtk_widget_hide(m_window);
}

void GtkShellWindow::focus() {
  if (m_window && m_focusable) gtk_window_present(GTK_WINDOW(m_window));
}

bool GtkShellWindow::is_visible() const { return m_window && gtk_widget_get_visible(m_window); }

void GtkShellWindow::destroy() {
  if (m_window) gtk_widget_destroy(m_window);  // on_gtk_destroy finishes the job
}

void GtkShellWindow::set_title(const std::string& title) {
  if (m_window) gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

void GtkShellWindow::set_bounds(double x, double y, double width, double height) {
  if (!m_window) return;
  GtkWindow* win = GTK_WINDOW(m_window);
  gtk_window_move(win, to_units(x), to_units(y));
  gtk_window_resize(win, std::max(1, to_units(width)), std::max(1, to_units(height)));
  // A fixed-size window ignores resize requests; its size request follows instead.
  if (!gtk_window_get_resizable(win))
    gtk_widget_set_size_request(m_window, std::max(1, to_units(width)),
                                std::max(1, to_units(height)));
}

void GtkShellWindow::place_on(const Display& display, double x, double y, double width,
                              double height) {
  // GTK units on X11 are physical pixels divided by the window scale of the screen.
  const double gdk_scale = gtk_widget_get_scale_factor(m_window);
  const double per_logical = display.scale / gdk_scale;
  set_bounds(display.bounds.x / gdk_scale + x * per_logical,
             display.bounds.y / gdk_scale + y * per_logical, width * per_logical,
             height * per_logical);
}

void GtkShellWindow::set_theme(std::optional<Theme> theme) { m_theme = theme; }

void GtkShellWindow::reload() {
  if (m_view) webkit_web_view_reload(m_view);
}

void GtkShellWindow::navigate(const std::string& url) {
  if (m_view) webkit_web_view_load_uri(m_view, (std::string(kPageOrigin) + "/" + url).c_str());
}

void GtkShellWindow::on_destroyed(std::function<void()> handler) {
  m_destroyed_handlers.push_back(std::move(handler));
}

std::int64_t GtkShellWindow::add_listener(PageListener listener) {
  const auto id = m_next_event_id++;
  m_listeners.emplace(id, std::move(listener));
  return id;
}

void GtkShellWindow::remove_listener(std::int64_t event_id) { m_listeners.erase(event_id); }

void GtkShellWindow::deliver(const std::string& event, const Json& payload, bool to_label) {
  if (!m_view) return;
  Json targets = Json::array();
  for (const auto& [id, l] : m_listeners) {
    if (l.event != event) continue;
    if (to_label && l.label && *l.label != m_label) continue;
    targets.push_back(Json::array({l.callback, id}));
  }
  if (targets.empty()) return;
  const std::string script = "window.__TESSARUNE_BRIDGE__&&window.__TESSARUNE_BRIDGE__.__emit(" +
                             Json(event).dump() + "," + payload.dump(-1, ' ', false,
                             Json::error_handler_t::replace) + "," + targets.dump() + ")";
  webkit_web_view_evaluate_javascript(m_view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

void GtkShellWindow::start_dragging() {
  if (!m_window || !m_last_press.held) return;
  gtk_window_begin_move_drag(GTK_WINDOW(m_window), static_cast<gint>(m_last_press.button),
                             m_last_press.root_x, m_last_press.root_y, m_last_press.time);
}

void GtkShellWindow::on_gtk_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  self->m_window = nullptr;
  self->m_view = nullptr;
  self->m_listeners.clear();
  auto handlers = std::move(self->m_destroyed_handlers);
  for (auto& handler : handlers) {
    try {
      handler();
    } catch (const std::exception& e) {
      log::error("tessarune_lib::windows", "destroyed handler of {} failed: {}", self->m_label,
                 e.what());
    }
  }
  self->m_app.forget_window(self->m_id);  // deletes self
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // Windows show only the embedded pages; anything else is refused, never opened here.
  if (uri && starts_with(uri, std::string(kPageOrigin) + "/")) return FALSE;
  log::warn("tessarune_lib::windows", "refused to navigate to {}", uri ? uri : "(none)");
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // A new document starts with no listeners; the old page's callbacks are gone.
  if (event == WEBKIT_LOAD_STARTED) self->m_listeners.clear();
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS) {
    self->m_last_press = {event->button, static_cast<gint>(event->x_root),
                          static_cast<gint>(event->y_root), event->time, true};
  } else if (event->type == GDK_BUTTON_RELEASE) {
    self->m_last_press.held = false;
  }
  return FALSE;
}

}  // namespace tr::shell::gtk
