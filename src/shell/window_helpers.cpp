/*
 * Opens a labelled window or brings the existing one forward, and closes one while the caller
 * waits. Opening works on windows directly and so belongs on the main thread; closing posts its
 * work there and blocks, so it belongs on another thread.
 */
#include "shell/window_helpers.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/log.h"

namespace tr::shell {

// Non-null only for a window made by this call; null means either that one was already open or
// that creation failed.
shell::Window* open_app_window(shell::App& app, const std::string& label, const std::string& page,
                               const std::string& title, double width, double height) {
  if (shell::Window* existing = app.window(label)) {
    existing->show();
    existing->focus();
    return nullptr;
  }
  shell::WindowSettings s;
  s.label = label;
  s.url = page;
  s.title = title;
  s.width = width;
  s.height = height;
  s.center = true;
  s.resizable = false;
  s.minimizable = false;
  s.maximizable = false;
  auto made = app.create_window(s);
  if (!made) {
    log::error("tessarune_lib", "could not open {}: {}", label, made.error());
    return nullptr;
  }
  return *made;
}

namespace {

// Shared ownership keeps this alive for a destruction that comes after the wait has timed out. The
// flag keeps a signal sent before the wait begins from being lost.
struct Gone {
  std::mutex mutex;
  std::condition_variable signal;
  bool gone = false;
  void mark() {
    std::lock_guard lock(mutex);
    gone = true;
    signal.notify_all();
  }
};

}  // namespace

void close_window_and_wait(shell::App& app, const std::string& label) {
  auto gone = std::make_shared<Gone>();
  // Window work happens on the main thread; this thread only waits for it.
  const bool posted = app.post_main([&app, label, gone] {
    shell::Window* window = app.window(label);
    if (!window) {
      gone->mark();
      return;
    }
    // Registered before destroy(), so the handler is in place when the destruction is reported.
    window->on_destroyed([gone] { gone->mark(); });
    window->destroy();
  });
  if (!posted) return;
  std::unique_lock lock(gone->mutex);
  if (!gone->signal.wait_for(lock, std::chrono::seconds(1), [&] { return gone->gone; }))
    log::warn("tessarune_lib::windows", "the {} window didn't close in time to be replaced", label);
}

}  // namespace tr::shell
