// The application shell over GTK 3 and WebKitGTK: windows by label, the page and command
// schemes, events to pages, and the run loop. Main thread, except where App says otherwise.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "config/app_config.h"
#include "shell/app.h"
#include "shell/gtk/gtk_window.h"
#include "shell/shell.h"

namespace tr::shell::gtk {

using config::kPageOrigin;

class GtkApp final : public App {
 public:
  explicit GtkApp(ShellConfig config);
  ~GtkApp() override;

  bool post_main(std::function<void()> task) override;
  // A main-loop timer: the pause holds no thread.
  bool post_main_after(std::chrono::milliseconds delay, std::function<void()> task) override;
  bool is_main_thread() const override { return std::this_thread::get_id() == m_main_thread; }

  Window* window(std::string_view label) override;
  std::vector<Window*> windows() override;
  Result<Window*> create_window(const WindowSettings& settings) override;
  void set_window_icon(const std::vector<RgbaImage>& sizes) override;
  // The window's GtkWindow, for the dialogs it owns.
  std::optional<NativeWindowHandle> dialog_parent(Window& window) override;

  std::vector<Display> displays() override;
  std::optional<Display> display_at(int x, int y) override;
  std::optional<std::pair<int, int>> pointer_position() override;

  void exit(int code) override;
  int run() override;
  bool on_stop_signals(std::function<void(int signal)> handler) override;
  // Hands a stop signal that the run loop reported to the handler (main thread).
  void stop_signal(int signal);
  void build_start_windows();

  // Used by the windows and the scheme handlers.
  void forget_window(std::uint64_t id);
  GtkShellWindow* window_of_view(WebKitWebView* view);
  GtkShellWindow* window_by_id(std::uint64_t id);
  const ShellConfig& config() const { return m_config; }

 protected:
  void deliver_to_pages(const std::string* label, const std::string& event,
                        const std::string& payload_json) override;

 private:
  void finish_exit(int code);
  void end_posting();
  // The web engine's context, made with the first window: starting the engine takes a while,
  // and the program shows its tray before any page.
  WebKitWebContext* web_context();
  static gboolean run_timed(gpointer data);

  ShellConfig m_config;
  std::thread::id m_main_thread;
  std::mutex m_post_mutex;
  std::atomic<bool> m_loop_ended{false};
  bool m_exiting = false;
  int m_exit_code = 0;
  std::set<guint> m_timers;  // post_main_after's sources not yet run (under m_post_mutex)
  std::function<void(int)> m_stop_signal_handler;
  WebKitWebContext* m_context = nullptr;
  std::uint64_t m_next_window_id = 1;
  std::vector<std::unique_ptr<GtkShellWindow>> m_windows;
};

// The scheme handlers (page_scheme.cpp, ipc_scheme.cpp).
void serve_page(GtkApp& app, WebKitURISchemeRequest* request);
void handle_ipc(GtkApp& app, WebKitURISchemeRequest* request);
// The page bridge published to every page of a window (bridge_script.cpp).
std::string bridge_script(const std::string& window_label);

}  // namespace tr::shell::gtk
