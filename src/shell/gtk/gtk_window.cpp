#include "shell/gtk/gtk_window.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>

#include "base/log.h"
#include "base/text.h"
#include "shell/display_scale.h"
#include "shell/gtk/gtk_app.h"
#include "shell/window_outline.h"

namespace tr::shell::gtk {

namespace {

int to_units(double v) { return static_cast<int>(std::lround(v)); }

// Toolkit units per logical pixel: the engine zooms every page by the screen's text scale, so a
// page pixel spans that many units (1.5 at Xft/DPI 144).
double page_zoom(GtkWidget* widget) {
  return text_zoom(gdk_screen_get_resolution(gtk_widget_get_screen(widget)));
}

// Marks the page opaque from its very start: the class goes on the root element as soon as the
// parser has made it, before anything is painted.
constexpr const char* kMarkOpaque =
    "(()=>{const mark=()=>document.documentElement.classList.add('opaque');"
    "if(document.documentElement){mark();return;}"
    "new MutationObserver((_,o)=>{if(document.documentElement){o.disconnect();mark();}})"
    ".observe(document,{childList:true});})();";

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp& app, std::uint64_t id, const WindowSettings& s,
                               WebKitWebContext* context)
    : m_app(app),
      m_id(id),
      m_label(s.label),
      m_focus_on_first_show(s.focus),
      m_focusable(s.focusable),
      m_theme(s.theme) {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* win = GTK_WINDOW(m_window);
  gtk_window_set_title(win, s.title.c_str());
  // Sizes and places are logical pixels, the page's; the toolkit's units are wider by the zoom.
  const double zoom = page_zoom(m_window);
  gtk_window_set_default_size(win, to_units(s.width * zoom), to_units(s.height * zoom));
  gtk_window_set_resizable(win, s.resizable);
  // A window that cannot be resized takes its size from its request, not the default size.
  if (!s.resizable)
    gtk_widget_set_size_request(m_window, std::max(1, to_units(s.width * zoom)),
                                std::max(1, to_units(s.height * zoom)));
  if (s.min_width || s.min_height) {
    GdkGeometry smallest{};
    smallest.min_width = std::max(1, to_units(s.min_width.value_or(1) * zoom));
    smallest.min_height = std::max(1, to_units(s.min_height.value_or(1) * zoom));
    gtk_window_set_geometry_hints(win, nullptr, &smallest, GDK_HINT_MIN_SIZE);
  }
  gtk_window_set_decorated(win, s.decorations);
  gtk_window_set_keep_above(win, s.always_on_top);
  gtk_window_set_skip_taskbar_hint(win, s.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, s.skip_taskbar);
  if (s.all_workspaces) gtk_window_stick(win);
  gtk_window_set_accept_focus(win, s.focusable);
  gtk_window_set_focus_on_map(win, s.focus && s.focusable);
  gtk_window_set_deletable(win, s.closable);
  if (!s.maximizable && !s.minimizable) gtk_window_set_type_hint(win, GDK_WINDOW_TYPE_HINT_DIALOG);
  if (s.center) gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  if (s.x && s.y) gtk_window_move(win, to_units(*s.x * zoom), to_units(*s.y * zoom));

  if (s.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(m_window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(m_window, visual);
    gtk_widget_set_app_paintable(m_window, TRUE);
  }

  // Each window's pages get the bridge, which knows the window's label.
  WebKitUserContentManager* scripts = webkit_user_content_manager_new();
  WebKitUserScript* bridge = webkit_user_script_new(
      bridge_script(m_label).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(scripts, bridge);
  webkit_user_script_unref(bridge);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Opaque pages are painted without the compositor: with no GPU it renders every repaint
  // through a software GL, which costs far more memory and time than painting into the window
  // directly. A transparent page keeps it: painted directly, the engine copies its picture of
  // the page over what the window draws beneath it (hiding the frozen frame), and it lays each
  // update over its last picture of the page, so translucent parts (the dimming, the loupe's
  // shadow) darken with every repaint.
  if (!s.transparent)
    webkit_settings_set_hardware_acceleration_policy(settings,
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // Every page runs in the web process of the oldest window still open: a process of its own
  // would cost each window tens of megabytes, and the time to start it.
  WebKitWebView* elder = nullptr;
  for (Window* other : app.windows()) {
    auto* shell_window = dynamic_cast<GtkShellWindow*>(other);
    if (shell_window && shell_window->view()) {
      elder = shell_window->view();
      break;
    }
  }
  m_view = WEBKIT_WEB_VIEW(elder ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", elder,
                                                "settings", settings, "user-content-manager",
                                                scripts, nullptr)
                                 : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                "settings", settings, "user-content-manager",
                                                scripts, nullptr));
  g_object_unref(settings);
  g_object_unref(scripts);  // the view holds both
  if (s.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(m_view, &clear);
  }

  // The page lies over a drawing area that can show a picture beneath it (a frozen frame).
  GtkWidget* layers = gtk_overlay_new();
  m_backdrop_area = gtk_drawing_area_new();
  g_signal_connect(m_backdrop_area, "draw", G_CALLBACK(on_draw_backdrop), this);
  gtk_container_add(GTK_CONTAINER(layers), m_backdrop_area);
  gtk_overlay_add_overlay(GTK_OVERLAY(layers), GTK_WIDGET(m_view));
  gtk_container_add(GTK_CONTAINER(m_window), layers);
  gtk_widget_show(layers);
  gtk_widget_show(m_backdrop_area);
  g_signal_connect(m_window, "destroy", G_CALLBACK(on_gtk_destroy), this);
  // Only the user's close comes as delete-event; gtk_widget_destroy from code raises none.
  g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(m_window, "configure-event", G_CALLBACK(on_configure), this);
  g_signal_connect(m_window, "notify::scale-factor", G_CALLBACK(on_scale_changed), this);
  m_screen = gtk_widget_get_screen(m_window);
  g_signal_connect(m_screen, "monitors-changed", G_CALLBACK(on_monitors_changed), this);
  if (s.transparent && s.outline) {
    m_outline = s.outline;
    g_signal_connect(m_screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
  }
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
  follow_compositing();  // before the page loads, so that it starts out knowing
  m_click_through = s.click_through;
  m_ring = s.ring;
  pass_pointer_through();
  if (m_ring) {
    int width = 0, height = 0;
    gtk_window_get_size(win, &width, &height);
    cut_to_ring(width, height);
  }
  webkit_web_view_load_uri(m_view, (std::string(kPageOrigin) + "/" + s.url).c_str());
  if (s.visible) show();
}

GtkShellWindow::~GtkShellWindow() {
  if (m_warm_up_timer) g_source_remove(m_warm_up_timer);
  if (m_opaque_script) webkit_user_script_unref(m_opaque_script);
  if (m_screen) g_signal_handlers_disconnect_by_data(m_screen, this);
  if (m_backdrop && m_backdrop != m_backdrop_image) cairo_surface_destroy(m_backdrop);
  if (m_backdrop_image) cairo_surface_destroy(m_backdrop_image);
  if (m_window) {
    if (m_backdrop_area) g_signal_handlers_disconnect_by_data(m_backdrop_area, this);
    g_signal_handlers_disconnect_by_data(m_window, this);
    if (m_view) g_signal_handlers_disconnect_by_data(m_view, this);
    gtk_widget_destroy(m_window);
  }
}

void GtkShellWindow::show() {
  if (!m_window) return;
  end_warm_up(false);
  m_shown_once = true;
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), m_focusable);
  gtk_widget_show(m_window);
  if (m_focusable) gtk_window_present(GTK_WINDOW(m_window));
}

void GtkShellWindow::show_inactive() {
  if (!m_window) return;
  end_warm_up(false);
  m_shown_once = true;
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), FALSE);
  gtk_widget_show(m_window);
}

void GtkShellWindow::hide() {
  end_warm_up(false);
  if (m_window) gtk_widget_hide(m_window);
}

void GtkShellWindow::warm_up(std::uint32_t width, std::uint32_t height) {
  if (!m_window || m_shown_once || m_warming || gtk_widget_get_visible(m_window)) return;
  if (width == 0 || height == 0) return;
  // WebKit lays a page out at its view's size only while the view is mapped: without this the
  // first capture waits seconds for the page to take the display's size. The window is mapped
  // fully transparent, off every display, and takes no input while it warms up.
  const double per_logical = gtk_widget_get_scale_factor(m_window) * page_zoom(m_window);
  const double w = width / per_logical, h = height / per_logical;
  m_warming = true;
  gtk_widget_set_opacity(m_window, 0.0);
  set_bounds(LogicalRect{-(w + 64), -(h + 64), w, h});
  gtk_window_set_focus_on_map(GTK_WINDOW(m_window), FALSE);
  gtk_widget_show(m_window);
  if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
    gdk_window_set_opacity(gdk, 0.0);
    cairo_region_t* none = cairo_region_create();
    gdk_window_input_shape_combine_region(gdk, none, 0, 0);
    cairo_region_destroy(none);
  }
  constexpr guint kWarmUpMs = 1500;
  m_warm_up_timer = g_timeout_add(
      kWarmUpMs,
      [](gpointer self) -> gboolean {
        auto* window = static_cast<GtkShellWindow*>(self);
        window->m_warm_up_timer = 0;
        window->end_warm_up(true);
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkShellWindow::end_warm_up(bool hide) {
  if (!m_warming) return;
  m_warming = false;
  if (m_warm_up_timer) {
    g_source_remove(m_warm_up_timer);
    m_warm_up_timer = 0;
  }
  if (!m_window) return;
  if (hide) gtk_widget_hide(m_window);
  gtk_widget_set_opacity(m_window, 1.0);
  if (GdkWindow* gdk = gtk_widget_get_window(m_window)) {
    gdk_window_set_opacity(gdk, 1.0);
    gdk_window_input_shape_combine_region(gdk, nullptr, 0, 0);
  }
  pass_pointer_through();
}

void GtkShellWindow::focus() {
  if (m_window && m_focusable) gtk_window_present(GTK_WINDOW(m_window));
}

bool GtkShellWindow::is_visible() const {
  return m_window && !m_warming && gtk_widget_get_visible(m_window);
}

void GtkShellWindow::destroy() {
  if (m_window) gtk_widget_destroy(m_window);  // on_gtk_destroy finishes the job
}

void GtkShellWindow::set_title(const std::string& title) {
  if (m_window) gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

void GtkShellWindow::set_bounds(const LogicalRect& logical) {
  if (!m_window) return;
  const double zoom = page_zoom(m_window);
  const LogicalRect b{logical.x * zoom, logical.y * zoom, logical.width * zoom,
                      logical.height * zoom};  // toolkit units
  GtkWindow* win = GTK_WINDOW(m_window);
  gtk_window_move(win, to_units(b.x), to_units(b.y));
  gtk_window_resize(win, std::max(1, to_units(b.width)), std::max(1, to_units(b.height)));
  // A fixed-size window ignores resize requests; its size request follows instead.
  if (!gtk_window_get_resizable(win))
    gtk_widget_set_size_request(m_window, std::max(1, to_units(b.width)),
                                std::max(1, to_units(b.height)));
  if (m_cut) cut_to_outline(std::max(1, to_units(b.width)), std::max(1, to_units(b.height)));
  if (m_ring) cut_to_ring(std::max(1, to_units(b.width)), std::max(1, to_units(b.height)));
}

void GtkShellWindow::place_on(const Display& display, const LogicalRect& r) {
  // GTK units on X11 are physical pixels divided by the window scale of the screen, and one
  // logical pixel of this window spans the page zoom in units.
  const double window_scale =
      gtk_widget_get_scale_factor(m_window) * page_zoom(m_window);  // physical per logical
  const double per_logical = display.scale / window_scale;
  set_bounds(LogicalRect{display.bounds.x / window_scale + r.x * per_logical,
                         display.bounds.y / window_scale + r.y * per_logical,
                         r.width * per_logical, r.height * per_logical});
}

void GtkShellWindow::set_theme(std::optional<Theme> theme) { m_theme = theme; }

void GtkShellWindow::reload() {
  if (m_view) webkit_web_view_reload(m_view);
}

void GtkShellWindow::navigate(const std::string& url) {
  if (m_view) webkit_web_view_load_uri(m_view, (std::string(kPageOrigin) + "/" + url).c_str());
}

namespace {

// Ties a frame to the cairo image that shows its pixels.
const cairo_user_data_key_t kBackdropFrame{};

// A cairo image of the frame: its own pixels when cairo reads them as they lie (little-endian
// 0x··RRGGBB words, rows as far apart as cairo lays them), else a copy. Null when cairo can't.
cairo_surface_t* backdrop_image(const ScreenFrame& frame) {
  const int width = static_cast<int>(frame.width()), height = static_cast<int>(frame.height());
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_RGB24, width);
  if (std::endian::native == std::endian::little && stride > 0 &&
      static_cast<std::size_t>(stride) == frame.stride()) {
    auto hold = std::make_unique<ScreenFrame>(frame);
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        hold->data(), CAIRO_FORMAT_RGB24, width, height, stride);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS ||
        cairo_surface_set_user_data(image, &kBackdropFrame, hold.get(), [](void* held) {
          delete static_cast<ScreenFrame*>(held);
        }) != CAIRO_STATUS_SUCCESS) {
      cairo_surface_destroy(image);
      return nullptr;
    }
    hold.release();  // the surface's now
    return image;
  }
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  cairo_surface_flush(image);
  unsigned char* out = cairo_image_surface_get_data(image);
  const int out_stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(out + static_cast<std::size_t>(y) * out_stride);
    for (int x = 0; x < width; ++x)
      row[x] = frame.rgb(static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
  }
  cairo_surface_mark_dirty(image);
  return image;
}

}  // namespace

void GtkShellWindow::set_backdrop(ScreenFrame frame) {
  clear_backdrop();
  // Cairo draws pictures of up to 32767 pixels a side.
  if (frame.empty() || frame.width() > 32767 || frame.height() > 32767) return;
  cairo_surface_t* image = backdrop_image(frame);
  if (!image) return;
  m_backdrop_image = image;
  m_backdrop = image;
  m_backdrop_width = static_cast<int>(frame.width());
  m_backdrop_height = static_cast<int>(frame.height());
  // Sent to the X server once, so that every repaint is a copy the server makes by itself (else
  // repaints draw from the image). The copy has the frame's pixels exactly: one surface pixel
  // per frame pixel at any window scale.
  if (GdkWindow* window = m_window ? gtk_widget_get_window(m_window) : nullptr) {
    const int scale = std::max(1, gdk_window_get_scale_factor(window));
    cairo_surface_t* server = gdk_window_create_similar_surface(
        window, CAIRO_CONTENT_COLOR, (m_backdrop_width + scale - 1) / scale,
        (m_backdrop_height + scale - 1) / scale);
    if (server && cairo_surface_status(server) == CAIRO_STATUS_SUCCESS) {
      cairo_surface_set_device_scale(server, 1, 1);
      cairo_t* cr = cairo_create(server);
      cairo_set_source_surface(cr, image, 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      cairo_destroy(cr);
      cairo_surface_flush(server);
      m_backdrop = server;
    } else if (server) {
      cairo_surface_destroy(server);
    }
  }
  if (m_backdrop_area) gtk_widget_queue_draw(m_backdrop_area);
}

void GtkShellWindow::clear_backdrop() {
  if (!m_backdrop_image) return;
  if (m_backdrop != m_backdrop_image) cairo_surface_destroy(m_backdrop);
  cairo_surface_destroy(m_backdrop_image);  // lets go of the frame
  m_backdrop = m_backdrop_image = nullptr;
  m_backdrop_width = m_backdrop_height = 0;
  if (m_backdrop_area) gtk_widget_queue_draw(m_backdrop_area);
}

gboolean GtkShellWindow::on_draw_backdrop(GtkWidget* widget, cairo_t* cr, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  if (!self->m_backdrop) return FALSE;
  const double w = gtk_widget_get_allocated_width(widget);
  const double h = gtk_widget_get_allocated_height(widget);
  const double sw = self->m_backdrop_width, sh = self->m_backdrop_height;
  if (w <= 0 || h <= 0 || sw <= 0 || sh <= 0) return FALSE;
  cairo_save(cr);
  cairo_scale(cr, w / sw, h / sh);
  cairo_set_source_surface(cr, self->m_backdrop, 0, 0);
  // One frame pixel per screen pixel when the sizes agree: no smoothing.
  const double scale = gtk_widget_get_scale_factor(widget);
  cairo_pattern_set_filter(cairo_get_source(cr), (w * scale == sw && h * scale == sh)
                                                     ? CAIRO_FILTER_NEAREST
                                                     : CAIRO_FILTER_GOOD);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

void GtkShellWindow::on_event(std::function<void(WindowEvent)> handler) {
  m_event_handlers.push_back(std::move(handler));
}

void GtkShellWindow::on_close_requested(std::function<bool()> handler) {
  m_close_handlers.push_back(std::move(handler));
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  // A handler may destroy the window, and this object with it: only copies are used below.
  const auto handlers = self->m_close_handlers;
  const std::string label = self->m_label;
  bool keep = false;
  for (const auto& handler : handlers) {
    try {
      keep = handler() || keep;
    } catch (const std::exception& e) {
      log::error("tessarune_lib::windows", "close handler of {} failed: {}", label, e.what());
    } catch (...) {
      log::error("tessarune_lib::windows", "close handler of {} failed", label);
    }
  }
  // Without a handler that keeps it, the toolkit destroys the window as usual.
  return keep ? TRUE : FALSE;
}

void GtkShellWindow::report(WindowEvent event) {
  auto handlers = m_event_handlers;  // a handler may add another
  for (auto& handler : handlers) {
    try {
      handler(event);
    } catch (const std::exception& e) {
      log::error("tessarune_lib::windows", "window event handler of {} failed: {}", m_label, e.what());
    }
  }
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEventConfigure* event, gpointer data) {
  auto* self = static_cast<GtkShellWindow*>(data);
  const GdkRectangle now{event->x, event->y, event->width, event->height};
  const GdkRectangle was = self->m_last_geometry;
  self->m_last_geometry = now;
  if (self->m_cut) self->cut_to_outline(now.width, now.height);
  if (self->m_ring) self->cut_to_ring(now.width, now.height);
  if (now.x != was.x || now.y != was.y) self->report(WindowEvent::Moved);
  if (now.width != was.width || now.height != was.height) self->report(WindowEvent::Resized);
  return FALSE;
}

void GtkShellWindow::on_scale_changed(GObject*, GParamSpec*, gpointer data) {
  static_cast<GtkShellWindow*>(data)->report(WindowEvent::ScaleFactorChanged);
}

void GtkShellWindow::on_monitors_changed(GdkScreen*, gpointer data) {
  // A new display arrangement moves or resizes what it covers, even a hidden window.
  static_cast<GtkShellWindow*>(data)->report(WindowEvent::Resized);
}

void GtkShellWindow::on_composited_changed(GdkScreen*, gpointer data) {
  static_cast<GtkShellWindow*>(data)->follow_compositing();
}

void GtkShellWindow::follow_compositing() {
  if (!m_outline || !m_window || !m_view) return;
  const bool cut = !gdk_screen_is_composited(m_screen);
  if (cut != m_cut) {
    m_cut = cut;
    WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(m_view);
    if (!m_opaque_script)
      m_opaque_script = webkit_user_script_new(kMarkOpaque, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                               nullptr, nullptr);
    if (cut)
      webkit_user_content_manager_add_script(scripts, m_opaque_script);
    else
      webkit_user_content_manager_remove_script(scripts, m_opaque_script);
    // The page already loaded learns it now.
    const std::string toggle =
        std::string("document.documentElement&&document.documentElement.classList.toggle('opaque',") +
        (cut ? "true" : "false") + ")";
    webkit_web_view_evaluate_javascript(m_view, toggle.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
  }
  if (!cut) {
    m_cut_width = m_cut_height = 0;
    gtk_widget_shape_combine_region(m_window, nullptr);
    return;
  }
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
  cut_to_outline(width, height);
}

void GtkShellWindow::cut_to_outline(int width, int height) {
  if (!m_window || !m_outline || width <= 0 || height <= 0) return;
  if (width == m_cut_width && height == m_cut_height) return;
  m_cut_width = width;
  m_cut_height = height;
  // The outline is in page pixels; the window's size in toolkit units.
  const double zoom = page_zoom(m_window);
  const WindowOutline outline{m_outline->inset * zoom, m_outline->radius * zoom};
  cairo_region_t* region = cairo_region_create();
  for (const OutlineBand& band : outline_bands(width, height, outline)) {
    const cairo_rectangle_int_t rect{band.x, band.y, band.width, band.height};
    cairo_region_union_rectangle(region, &rect);
  }
  gtk_widget_shape_combine_region(m_window, region);
  cairo_region_destroy(region);
}

void GtkShellWindow::pass_pointer_through() {
  if (!m_window || !m_click_through) return;
  // An empty input shape: the server hands every press, release and wheel step to the window
  // beneath. Kept by the widget, so it holds across unmapping and mapping again.
  cairo_region_t* none = cairo_region_create();
  gtk_widget_input_shape_combine_region(m_window, none);
  cairo_region_destroy(none);
}

void GtkShellWindow::cut_to_ring(int width, int height) {
  if (!m_window || !m_ring || width <= 0 || height <= 0) return;
  if (width == m_ring_width && height == m_ring_height) return;
  m_ring_width = width;
  m_ring_height = height;
  // The window's shape is the outer rectangle less the inner one: inside the ring there is no
  // window at all, so what lies beneath shows there and takes the pointer, composited or not.
  const int ring = std::max(1, to_units(*m_ring * page_zoom(m_window)));
  const cairo_rectangle_int_t outer{0, 0, width, height};
  cairo_region_t* shape = cairo_region_create_rectangle(&outer);
  if (width > 2 * ring && height > 2 * ring) {
    const cairo_rectangle_int_t inner{ring, ring, width - 2 * ring, height - 2 * ring};
    cairo_region_subtract_rectangle(shape, &inner);
  }
  gtk_widget_shape_combine_region(m_window, shape);
  cairo_region_destroy(shape);
}

void GtkShellWindow::set_icon_list(GList* icons) {
  if (m_window) gtk_window_set_icon_list(GTK_WINDOW(m_window), icons);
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

void GtkShellWindow::deliver(const std::string& event, const std::string& payload, bool to_label) {
  if (!m_view) return;
  Json targets = Json::array();
  for (const auto& [id, l] : m_listeners) {
    if (l.event != event) continue;
    if (to_label && l.label && *l.label != m_label) continue;
    targets.push_back(Json::array({l.callback, id}));
  }
  if (targets.empty()) return;
  const std::string script = "window.__TESSARUNE_BRIDGE__&&window.__TESSARUNE_BRIDGE__.__emit(" +
                             Json(event).dump() + "," + payload + "," + targets.dump() + ")";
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
  self->m_backdrop_area = nullptr;
  if (self->m_screen) g_signal_handlers_disconnect_by_data(self->m_screen, self);
  self->m_screen = nullptr;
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
    // A press moves the keyboard to the window pressed on. A window manager does this itself;
    // without one nothing does, and the keys would stay with the window focused before (one
    // overlay among several, say).
    if (self->m_focusable && self->m_window && !gtk_window_is_active(GTK_WINDOW(self->m_window)))
      if (GdkWindow* gdk = gtk_widget_get_window(self->m_window))
        gdk_window_focus(gdk, event->time);
  } else if (event->type == GDK_BUTTON_RELEASE) {
    self->m_last_press.held = false;
  }
  return FALSE;
}

}  // namespace tr::shell::gtk
