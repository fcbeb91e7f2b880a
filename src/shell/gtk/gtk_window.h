// One shell window: a GTK toplevel holding one WebKit web view. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shell/invoke.h"
#include "shell/window.h"

namespace tr::shell::gtk {

class GtkApp;

// A page's listener for a back-end event.
struct PageListener {
  std::string event;
  std::optional<std::string> label;  // none: any target
  std::int64_t callback = 0;
};

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(GtkApp& app, std::uint64_t id, const WindowSettings& settings,
                 WebKitWebContext* context);
  ~GtkShellWindow() override;

  const std::string& label() const override { return m_label; }
  std::uint64_t id() const override { return m_id; }
  void show() override;
  void show_inactive() override;
  void hide() override;
  void focus() override;
  bool is_visible() const override;
  void destroy() override;
  void set_title(const std::string& title) override;
  void set_bounds(const LogicalRect& bounds) override;
  void place_on(const Display& display, const LogicalRect& rect) override;
  void warm_up(std::uint32_t width, std::uint32_t height) override;
  void set_theme(std::optional<Theme> theme) override;
  void reload() override;
  void navigate(const std::string& url) override;
  void on_destroyed(std::function<void()> handler) override;
  void set_backdrop(ScreenFrame frame) override;
  void clear_backdrop() override;
  void on_event(std::function<void(WindowEvent)> handler) override;
  void on_close_requested(std::function<bool()> handler) override;

  WebKitWebView* view() const { return m_view; }

  // Page listeners (the built-in listen and unlisten commands).
  std::int64_t add_listener(PageListener listener);
  void remove_listener(std::int64_t event_id);
  // Runs the listeners of the event in the page; `to_label` is set when the event was sent to
  // this window's label rather than broadcast.
  void deliver(const std::string& event, const std::string& payload_json, bool to_label);

  // Starts moving the window with the pointer, from the last button press on the page.
  void start_dragging();

  // The window's own icon, at several sizes (GdkPixbuf list; the window takes its own refs).
  void set_icon_list(GList* icons);

 private:
  static void on_gtk_destroy(GtkWidget* widget, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_draw_backdrop(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean on_configure(GtkWidget*, GdkEventConfigure* event, gpointer self);
  static void on_scale_changed(GObject*, GParamSpec*, gpointer self);
  static void on_monitors_changed(GdkScreen*, gpointer self);
  static void on_composited_changed(GdkScreen*, gpointer self);
  void report(WindowEvent event);
  // Cuts the window to its outline while nothing composites the screen, and tells the page.
  void follow_compositing();
  void cut_to_outline(int width, int height);
  // Lets clicks and the wheel through the whole window (click_through), and cuts a window with a
  // ring down to the ring for its current size.
  void pass_pointer_through();
  void cut_to_ring(int width, int height);

  GtkApp& m_app;
  std::uint64_t m_id;
  std::string m_label;
  bool m_focus_on_first_show;
  bool m_focusable;
  bool m_shown_once = false;
  bool m_warming = false;      // mapped unseen so that the page lays itself out
  guint m_warm_up_timer = 0;  // ends the warm-up
  void end_warm_up(bool hide);
  GtkWidget* m_window = nullptr;  // owned by GTK until destroyed
  WebKitWebView* m_view = nullptr;
  GtkWidget* m_backdrop_area = nullptr;
  // The backdrop: the frame's own pixels seen as a cairo image (holding the frame), and the
  // copy of it the X server keeps, which every repaint draws from. Both owned.
  cairo_surface_t* m_backdrop_image = nullptr;
  cairo_surface_t* m_backdrop = nullptr;  // the server's copy, else the image itself
  int m_backdrop_width = 0, m_backdrop_height = 0;  // the frame's pixels
  std::optional<Theme> m_theme;
  std::vector<std::function<void()>> m_destroyed_handlers;
  std::vector<std::function<void(WindowEvent)>> m_event_handlers;
  std::vector<std::function<bool()>> m_close_handlers;  // true: keep the window
  GdkRectangle m_last_geometry{0, 0, 0, 0};
  GdkScreen* m_screen = nullptr;
  std::optional<WindowOutline> m_outline;
  bool m_cut = false;                 // drawn opaque and cut to the outline
  int m_cut_width = 0, m_cut_height = 0;  // the size the cut was made for
  WebKitUserScript* m_opaque_script = nullptr;  // marks the page opaque as it loads (owned)
  bool m_click_through = false;
  std::optional<double> m_ring;             // the ring's width, page pixels
  int m_ring_width = 0, m_ring_height = 0;  // the size the ring was cut for
  std::map<std::int64_t, PageListener> m_listeners;
  std::int64_t m_next_event_id = 1;
  struct Press {
    guint button = 0;
    gint root_x = 0, root_y = 0;
    guint32 time = 0;
    bool held = false;
  } m_last_press;
};

}  // namespace tr::shell::gtk
