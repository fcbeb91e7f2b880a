#include "shell/gtk/gtk_app.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "base/log.h"
#include "base/text.h"
#include "shell/display_scale.h"
#include "shell/gtk/web_engine.h"

namespace tr::shell::gtk {

namespace {

struct PostedTask {
  std::function<void()> run;
};

gboolean run_posted(gpointer data) {
  auto* task = static_cast<PostedTask*>(data);
  try {
    task->run();
  } catch (const std::exception& e) {
    log::error("tessarune_lib", "main-thread task failed: {}", e.what());
  } catch (...) {
    log::error("tessarune_lib", "main-thread task failed");
  }
  return G_SOURCE_REMOVE;
}

void drop_posted(gpointer data) { delete static_cast<PostedTask*>(data); }

// Library records go through the process logger too: one line each, Info and above.
GLogWriterOutput write_glib_record(GLogLevelFlags level, const GLogField* fields, gsize count,
                                   gpointer) {
  const char* message = nullptr;
  const char* domain = "glib";
  for (gsize i = 0; i < count; ++i) {
    if (std::string_view(fields[i].key) == "MESSAGE") message = static_cast<const char*>(fields[i].value);
    if (std::string_view(fields[i].key) == "GLIB_DOMAIN") domain = static_cast<const char*>(fields[i].value);
  }
  if (!message) return G_LOG_WRITER_HANDLED;
  if (level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
    log::error(domain, "{}", message);
  else if (level & G_LOG_LEVEL_WARNING)
    log::warn(domain, "{}", message);
  else if (level & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
    log::info(domain, "{}", message);
  return G_LOG_WRITER_HANDLED;
}

// A monitor rectangle of GDK (application pixels) in physical pixels.
ScreenRect physical(const GdkRectangle& r, int scale) {
  return ScreenRect{r.x * scale, r.y * scale, static_cast<std::uint32_t>(std::max(r.width * scale, 0)),
                    static_cast<std::uint32_t>(std::max(r.height * scale, 0))};
}

// GDK's font resolution of the screen (Xft/DPI of the desktop's settings, times GDK_DPI_SCALE).
double screen_resolution() {
  GdkScreen* screen = gdk_screen_get_default();
  return screen ? gdk_screen_get_resolution(screen) : -1.0;
}

// Keeps the published desktop scale what the toolkit applies: its window scale (GDK_SCALE, else
// the desktop's Gdk/WindowScalingFactor) times its font resolution, both followed as the
// desktop's settings change.
void publish_scale() {
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display ? gdk_display_get_monitor(display, 0) : nullptr;
  publish_desktop_scale(
      desktop_scale(monitor ? gdk_monitor_get_scale_factor(monitor) : 1, screen_resolution()));
}

void follow_desktop_scale() {
  static bool following = false;
  if (following) return;
  following = true;
  publish_scale();
  // GtkSettings sets the screen's resolution in its own handler, which runs first.
  if (GtkSettings* settings = gtk_settings_get_default())
    g_signal_connect(settings, "notify::gtk-xft-dpi",
                     G_CALLBACK(+[](GObject*, GParamSpec*, gpointer) { publish_scale(); }), nullptr);
  // A new window scale comes with new monitor geometries.
  if (GdkScreen* screen = gdk_screen_get_default())
    g_signal_connect(screen, "monitors-changed",
                     G_CALLBACK(+[](GdkScreen*, gpointer) { publish_scale(); }), nullptr);
}

}  // namespace

GtkApp::GtkApp(ShellConfig config)
    : m_config(std::move(config)), m_main_thread(std::this_thread::get_id()) {}

WebKitWebContext* GtkApp::web_context() {
  if (m_context) return m_context;
  // Page storage (the overlay's drawing state and the like) lives in the data folder.
  WebKitWebsiteDataManager* data = nullptr;
  if (m_config.data_folder.empty()) {
    data = webkit_website_data_manager_new_ephemeral();
  } else {
    const std::string base = m_config.data_folder + "/webview";
    const std::string cache = m_config.data_folder + "/webview-cache";
    data = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
  }
  // Pages load nothing over the network. Navigation to other origins is refused by policy,
  // but the engine may open a connection speculatively before asking; send all such traffic
  // to a proxy address that cannot be reached so that nothing ever leaves the machine.
  WebKitNetworkProxySettings* proxy = webkit_network_proxy_settings_new("http://127.0.0.1:0", nullptr);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, proxy);
  webkit_network_proxy_settings_free(proxy);
  m_context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The pages need nothing but the embedded files and the command channel.
  webkit_web_context_set_sandbox_enabled(m_context, m_config.sandbox);
  webkit_web_context_set_cache_model(m_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(
      m_context, "tessarune",
      [](WebKitURISchemeRequest* request, gpointer self) {
        serve_page(*static_cast<GtkApp*>(self), request);
      },
      this, nullptr);
  webkit_web_context_register_uri_scheme(
      m_context, "ipc",
      [](WebKitURISchemeRequest* request, gpointer self) {
        handle_ipc(*static_cast<GtkApp*>(self), request);
      },
      this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tessarune");
  webkit_security_manager_register_uri_scheme_as_secure(security, "ipc");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "ipc");
  return m_context;
}

namespace {

// The app the stop signals go to, main thread only. The loop's signal sources stay for the life
// of the process, so that a signal after the app has gone (late in the exit) is ignored rather
// than ending the process with the signal's default effect.
GtkApp* g_stop_signal_app = nullptr;

gboolean on_stop_signal_source(gpointer data) {
  if (g_stop_signal_app) g_stop_signal_app->stop_signal(GPOINTER_TO_INT(data));
  return G_SOURCE_CONTINUE;
}

}  // namespace

bool GtkApp::on_stop_signals(std::function<void(int)> handler) {
  m_stop_signal_handler = std::move(handler);
  g_stop_signal_app = this;
  static const bool watching = [] {
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
      g_unix_signal_add(signal, on_stop_signal_source, GINT_TO_POINTER(signal));
    return true;
  }();
  return watching;
}

void GtkApp::stop_signal(int signal) {
  if (!m_stop_signal_handler) return;
  try {
    m_stop_signal_handler(signal);
  } catch (const std::exception& e) {
    log::error("tessarune_lib", "the stop signal handler failed: {}", e.what());
  } catch (...) {
    log::error("tessarune_lib", "the stop signal handler failed");
  }
}

GtkApp::~GtkApp() {
  if (g_stop_signal_app == this) g_stop_signal_app = nullptr;
  end_posting();
  stop_pools();
  m_windows.clear();
  if (m_context) g_object_unref(m_context);
}

bool GtkApp::post_main(std::function<void()> task) {
  // Under the lock, so that no task is queued after run() drained the loop one last time: a
  // pool task waiting on it would hold up stop_pools for good.
  std::lock_guard lock(m_post_mutex);
  if (m_loop_ended) return false;
  // Always queued, also from the main thread: the task runs after the current callback.
  auto* posted = new PostedTask{std::move(task)};
  g_idle_add_full(G_PRIORITY_DEFAULT, run_posted, posted, drop_posted);
  return true;
}

namespace {
struct TimedTask {
  GtkApp* app;
  guint id = 0;
  std::function<void()> run;
};
void drop_timed(gpointer data) { delete static_cast<TimedTask*>(data); }
}  // namespace

bool GtkApp::post_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  std::lock_guard lock(m_post_mutex);
  if (m_loop_ended) return false;
  auto* timed = new TimedTask{this, 0, std::move(task)};
  const auto ms = std::max<std::chrono::milliseconds::rep>(delay.count(), 0);
  GSource* source = g_timeout_source_new(static_cast<guint>(ms));
  g_source_set_callback(source, run_timed, timed, drop_timed);
  timed->id = g_source_attach(source, nullptr);
  g_source_unref(source);
  m_timers.insert(timed->id);
  return true;
}

gboolean GtkApp::run_timed(gpointer data) {
  auto* timed = static_cast<TimedTask*>(data);
  {
    std::lock_guard lock(timed->app->m_post_mutex);
    timed->app->m_timers.erase(timed->id);
    if (timed->app->m_loop_ended) return G_SOURCE_REMOVE;
  }
  PostedTask posted{std::move(timed->run)};
  return run_posted(&posted);
}

void GtkApp::end_posting() {
  std::set<guint> timers;
  {
    std::lock_guard lock(m_post_mutex);
    m_loop_ended = true;
    timers.swap(m_timers);
  }
  // The pauses still running are dropped here, on the main thread, with their tasks.
  for (guint id : timers) g_source_remove(id);
}

Window* GtkApp::window(std::string_view label) {
  for (auto& w : m_windows)
    if (w->label() == label) return w.get();
  return nullptr;
}

std::vector<Window*> GtkApp::windows() {
  std::vector<Window*> out;
  for (auto& w : m_windows) out.push_back(w.get());
  return out;
}

Result<Window*> GtkApp::create_window(const WindowSettings& settings) {
  if (window(settings.label))
    return fail(format("a window labelled {} already exists", settings.label));
  if (auto engine = load_web_engine(); !engine) return fail(std::move(engine.error()));
  auto win = std::make_unique<GtkShellWindow>(*this, m_next_window_id++, settings, web_context());
  Window* raw = win.get();
  m_windows.push_back(std::move(win));
  return raw;
}

void GtkApp::set_window_icon(const std::vector<RgbaImage>& sizes) {
  GList* icons = nullptr;
  for (const RgbaImage& image : sizes) {
    if (image.width == 0 || image.height == 0 ||
        image.pixels.size() != std::size_t{image.width} * image.height * 4)
      continue;
    GBytes* bytes = g_bytes_new(image.pixels.data(), image.pixels.size());
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_bytes(
        bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4));
    g_bytes_unref(bytes);
    icons = g_list_append(icons, pixbuf);
  }
  gtk_window_set_default_icon_list(icons);
  // A window realised while there was no default icon doesn't pick the new one up by itself.
  for (auto& w : m_windows) w->set_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

std::optional<NativeWindowHandle> GtkApp::dialog_parent(Window& window) {
  auto* shell_window = dynamic_cast<GtkShellWindow*>(&window);
  if (!shell_window || !shell_window->view()) return std::nullopt;
  GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(shell_window->view()));
  if (!top || !GTK_IS_WINDOW(top)) return std::nullopt;
  return reinterpret_cast<NativeWindowHandle>(top);
}

void GtkApp::forget_window(std::uint64_t id) {
  auto it = std::find_if(m_windows.begin(), m_windows.end(),
                         [id](const auto& w) { return w->id() == id; });
  if (it == m_windows.end()) return;
  // The GTK widget is gone already, so the record holds nothing of GTK's any more.
  m_windows.erase(it);
  if (m_windows.empty() && !m_exiting) {
    RunEvent event;  // the last window closed: an exit request without a code
    run_event(event);
    if (!event.refused) exit(0);
  }
}

GtkShellWindow* GtkApp::window_of_view(WebKitWebView* view) {
  for (auto& w : m_windows)
    if (w->view() == view) return w.get();
  return nullptr;
}

GtkShellWindow* GtkApp::window_by_id(std::uint64_t id) {
  for (auto& w : m_windows)
    if (w->id() == id) return w.get();
  return nullptr;
}

std::vector<Display> GtkApp::displays() {
  std::vector<Display> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    GdkRectangle geometry, work;
    gdk_monitor_get_geometry(monitor, &geometry);
    gdk_monitor_get_workarea(monitor, &work);
    Display d;
    const char* model = gdk_monitor_get_model(monitor);
    d.name = model ? model : format("display {}", i + 1);
    d.bounds = physical(geometry, scale);
    d.work_area = physical(work, scale);
    d.scale = desktop_scale(scale, screen_resolution());
    d.primary = monitor == primary || (!primary && i == 0);
    out.push_back(std::move(d));
  }
  return out;
}

std::optional<Display> GtkApp::display_at(int x, int y) {
  auto all = displays();
  for (auto& d : all)
    if (d.bounds.contains(x, y)) return d;
  for (auto& d : all)
    if (d.primary) return d;
  return std::nullopt;
}

std::optional<std::pair<int, int>> GtkApp::pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return std::nullopt;
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!pointer) return std::nullopt;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor ? gdk_monitor_get_scale_factor(monitor) : 1;
  return std::make_pair(x * scale, y * scale);
}

void GtkApp::deliver_to_pages(const std::string* label, const std::string& event,
                              const std::string& payload) {
  std::optional<std::string> target;
  if (label) target = *label;
  auto deliver = [this, target, event, payload] {
    for (auto& w : m_windows) {
      if (target && w->label() != *target) continue;
      w->deliver(event, payload, target.has_value());
    }
  };
  if (is_main_thread())
    deliver();
  else
    post_main(std::move(deliver));
}

void GtkApp::exit(int code) {
  auto request = [this, code] {
    if (m_exiting) return;
    RunEvent event;
    event.code = code;
    run_event(event);
    // A restart always goes ahead; another refused exit keeps the program running.
    if (event.refused && code != kRestartCode) return;
    finish_exit(code);
  };
  if (is_main_thread())
    request();
  else
    post_main(std::move(request));
}

void GtkApp::finish_exit(int code) {
  m_exiting = true;
  m_exit_code = code;
  RunEvent event;
  event.kind = RunEvent::Kind::Exit;
  event.code = code;
  run_event(event);
  gtk_main_quit();
}

void GtkApp::build_start_windows() {
  for (const auto& settings : m_config.start_windows) {
    auto made = create_window(settings);
    if (!made) log::error("tessarune_lib", "could not open {}: {}", settings.label, made.error());
  }
}

int GtkApp::run() {
  gtk_main();
  end_posting();
  m_exiting = true;
  m_windows.clear();
  // Let the windows' last signals and posted releases run before the process goes on.
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  return m_exit_code;
}

}  // namespace tr::shell::gtk

namespace tr::shell {

Result<std::unique_ptr<App>> create_app(ShellConfig config) {
  static const bool routed = [] {
    g_log_set_writer_func(gtk::write_glib_record, nullptr, nullptr);
    return true;
  }();
  (void)routed;
  if (!gtk_init_check(nullptr, nullptr))
    return fail("Tessarune needs a graphical session: no X display could be opened.");
  gtk::follow_desktop_scale();
  if (!config.pages || !config.commands) return fail("the shell was built without pages or commands");
  auto app = std::make_unique<gtk::GtkApp>(std::move(config));
  app->build_start_windows();
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace tr::shell
