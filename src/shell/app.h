// The application handle: the run loop, windows by label, displays, events, task pools,
// managed state and exit. Methods marked "main thread" must be called there; the others are
// safe from any thread.
#pragma once

#include <cstdint>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/result.h"
#include "base/rgba_image.h"
#include "shell/invoke.h"
#include "shell/managed_state.h"
#include "shell/task_pool.h"
#include "shell/window.h"

namespace tr::shell {

// Process-level events of the run loop.
struct RunEvent {
  enum class Kind { ExitRequested, Exit };
  Kind kind = Kind::ExitRequested;
  std::optional<int> code;  // ExitRequested: the exit code asked for, none when the last window closed
  bool refused = false;     // ExitRequested: set by the handler to keep running
};

// A window's handle in the windowing system, as the platform's dialogs take their owner.
using NativeWindowHandle = std::uintptr_t;

// The exit code that restarts the program.
inline constexpr int kRestartCode = 2147483647;

class App {
 public:
  App();
  virtual ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Runs the task on the main thread after the current callback returns; false when the loop
  // has ended (the task is then dropped).
  virtual bool post_main(std::function<void()> task) = 0;
  // Runs the task on the main thread once `delay` has passed; false when the app is stopping.
  // A stop during the pause drops the task. Here the pause is a blocking-pool task; a back end
  // with a timer of its own waits there instead, holding no thread.
  virtual bool post_main_after(std::chrono::milliseconds delay, std::function<void()> task);
  virtual bool is_main_thread() const = 0;

  // Async commands run on the workers; work that blocks (files, encoders, network, dialogs
  // that wait) on the blocking pool. Both refuse tasks once stopped. Their threads start as
  // work comes and end after a while without any.
  TaskPool& workers() { return *m_workers; }
  TaskPool& blocking() { return *m_blocking; }

  // Requested when the app begins to stop: long waits on the pools and on the app's own
  // threads watch it (sleep_unless_stopped) and end early.
  std::stop_token stop_token() const { return m_stop.get_token(); }
  // Starts a long-lived thread the app owns; stop_pools asks it to stop through its token and
  // joins it before the pools stop. False when the app is stopping or no thread could start.
  bool start_thread(std::function<void(std::stop_token)> body);

  ManagedState& managed() { return m_managed; }
  template <class T>
  bool manage(std::shared_ptr<T> value) { return m_managed.manage(std::move(value)); }
  template <class T>
  std::shared_ptr<T> state() const { return m_managed.get<T>(); }

  // Windows (main thread).
  virtual Window* window(std::string_view label) = 0;
  virtual std::vector<Window*> windows() = 0;
  // Builds a window; refused when a window with that label exists.
  virtual Result<Window*> create_window(const WindowSettings& settings) = 0;
  // The icon every window carries, windows already made and those to come: the same picture at
  // a few sizes, each square and RGBA. A back end without window icons ignores it.
  virtual void set_window_icon(const std::vector<RgbaImage>& sizes) { (void)sizes; }
  // `dialog_parent`: the window's native handle, as the owner of a message dialog; none when
  // the back end has none to give (the dialog then belongs to no window).
  virtual std::optional<NativeWindowHandle> dialog_parent(Window& window) {
    (void)window;
    return std::nullopt;
  }

  // Displays (main thread): bounds and work areas in physical pixels.
  virtual std::vector<Display> displays() = 0;
  // The display that holds the point (physical pixels), else the primary one, else none.
  virtual std::optional<Display> display_at(int x, int y) = 0;
  virtual std::optional<std::pair<int, int>> pointer_position() = 0;

  // Events. Broadcast reaches every page's listeners of that name and the back end's own;
  // emit_to reaches the listeners of pages in windows of that label, and the back end's own.
  void emit(const std::string& event, const Json& payload);
  void emit_to(const std::string& label, const std::string& event, const Json& payload);
  // The same with a payload already written as JSON text, sent as it stands (keeps key order).
  void emit_text(const std::string& event, const std::string& payload_json);
  void emit_text_to(const std::string& label, const std::string& event,
                    const std::string& payload_json);
  // Back-end listeners, called on the thread that emits.
  std::uint64_t listen(const std::string& event, std::function<void(const Json&)> handler);
  void unlisten(std::uint64_t id);

  // Exit: asks the run loop to stop with this code; the run-event handler sees the request.
  // kRestartCode starts the same executable again after the exit steps.
  virtual void exit(int code) = 0;
  // Runs the loop on the calling (main) thread until an exit goes ahead; answers the exit code
  // (kRestartCode when the program should start again).
  virtual int run() = 0;
  void set_run_event_handler(std::function<void(RunEvent&)> handler) {
    m_run_event_handler = std::move(handler);
  }
  // From now on SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in a terminal) no longer
  // end the process at once: each is handed, by its number, to the handler on the main thread
  // from the run loop, never inside the signal handler itself. Signals while no loop runs wait
  // for the next one; once the app is gone they are ignored. Main thread. False when this back
  // end cannot watch signals (they then keep their default effect).
  virtual bool on_stop_signals(std::function<void(int signal)> handler) {
    (void)handler;
    return false;
  }

 protected:
  // Delivers an event to the pages (all windows when label is null).
  virtual void deliver_to_pages(const std::string* label, const std::string& event,
                                const std::string& payload_json) = 0;
  // Asks the app's threads to stop and joins them, then finishes the queued tasks and stops
  // the pools, the workers first (an async task may still wait on blocking work). The back end
  // calls it first in its destructor, once post_main refuses tasks, so that no task outlives
  // the object it calls into.
  void stop_pools();
  void run_event(RunEvent& event) {
    if (m_run_event_handler) m_run_event_handler(event);
  }

 private:
  void deliver_to_backend(const std::string& event, const Json* payload, const std::string& text);

  std::unique_ptr<TaskPool> m_workers;
  std::unique_ptr<TaskPool> m_blocking;
  std::stop_source m_stop;
  std::mutex m_threads_mutex;
  std::vector<std::thread> m_threads;
  ManagedState m_managed;
  std::function<void(RunEvent&)> m_run_event_handler;

  std::mutex m_listeners_mutex;
  std::uint64_t m_next_listener = 1;
  std::map<std::uint64_t, std::pair<std::string, std::function<void(const Json&)>>> m_listeners;
};

}  // namespace tr::shell
