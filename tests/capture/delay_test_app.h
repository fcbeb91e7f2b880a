// A shell without a display for the countdown tests: windows are records, events are kept in
// order, and tasks posted to the main thread wait until the test runs them (the test thread is
// the main thread). Windows are touched on the test thread only; posting and emitting are safe
// from any thread.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"

namespace tr::test {

// Windows are plain records owned by the app in a map keyed by label, and creating, showing or
// destroying one only changes those records. A window's destroy() goes back through the app, which
// drops it from the map, keeps the object alive and runs its destroyed handlers. Tasks and emitted
// events go into two lists under one mutex; the window map and the lists of built and destroyed
// windows have no lock. Nothing posted runs by itself: a test has to drain the queue with
// run_posted or run_posted_until.
class DelayTestApp;

class DelayTestWindow : public shell::Window {
 public:
  DelayTestWindow(DelayTestApp& app, shell::WindowSettings settings, std::uint64_t id)
      : m_app(app), m_settings(std::move(settings)), m_id(id) {}

  const shell::WindowSettings& settings() const { return m_settings; }
  bool shown_inactive() const { return m_shown_inactive; }

  const std::string& label() const override { return m_settings.label; }
  std::uint64_t id() const override { return m_id; }
  void show() override { m_visible = true; }
  void show_inactive() override {
    m_visible = true;
    m_shown_inactive = true;
  }
  void hide() override { m_visible = false; }
  void focus() override {}
  bool is_visible() const override { return m_visible; }
  void destroy() override;
  void set_title(const std::string&) override {}
  void set_bounds(double, double, double, double) override {}
  void place_on(const shell::Display&, double, double, double, double) override {}
  void set_theme(std::optional<shell::Theme>) override {}
  void reload() override {}
  void navigate(const std::string&) override {}
  void set_backdrop(std::shared_ptr<const std::vector<std::uint8_t>>, std::uint32_t,
                    std::uint32_t) override {}
  void clear_backdrop() override {}
  void on_event(std::function<void(shell::WindowEvent)>) override {}
  // Handlers add up, and the app runs them in this order once the window has left its map.
  void on_destroyed(std::function<void()> handler) override {
    m_destroyed.push_back(std::move(handler));
  }

 private:
  friend class DelayTestApp;
  DelayTestApp& m_app;
  shell::WindowSettings m_settings;
  std::uint64_t m_id;
  bool m_visible = false;
  bool m_shown_inactive = false;
  std::vector<std::function<void()>> m_destroyed;
};

class DelayTestApp : public shell::App {
 public:
  struct Emitted {
    std::string label;  // "*" for a broadcast
    std::string event;
    shell::Json payload;
  };

  // What the shell knows about the screen.
  std::optional<std::pair<int, int>> pointer;
  std::vector<shell::Display> screen;
  // Set: building a window fails with this text.
  std::optional<std::string> build_failure;

  // Called from this destructor because the queue, the mutex and the overrides below no longer
  // exist once the base class destructor runs.
  ~DelayTestApp() override { stop_pools(); }

  // Runs the posted tasks, also those they post, on the calling thread; answers how many ran.
  int run_posted() {
    int ran = 0;
    for (;;) {
      // The task is moved out under the lock but run after its release: a task that posts another
      // one would otherwise lock the same non-recursive mutex twice.
      std::function<void()> task;
      {
        std::lock_guard lock(m_mutex);
        if (m_posted.empty()) return ran;
        task = std::move(m_posted.front());
        m_posted.pop_front();
      }
      task();
      ++ran;
    }
  }
  // Runs posted tasks until `done` holds, waiting for other threads to post (at most 5 s).
  bool run_posted_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested before the deadline, so one that already holds succeeds without
    // running anything, and one fulfilled by the last round still counts after the 5 s. It is
    // called without the lock.
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::unique_lock lock(m_mutex);
      // The wait ends after 20 ms even without a post, since `done` may depend on something
      // another thread changed without posting.
      m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return !m_posted.empty(); });
      // run_posted takes the same mutex, so it has to be free by then.
      lock.unlock();
      run_posted();
    }
    return true;
  }
  std::size_t posted_count() {
    std::lock_guard lock(m_mutex);
    return m_posted.size();
  }

  std::vector<Emitted> emitted() {
    std::lock_guard lock(m_mutex);
    return m_emitted;
  }
  std::vector<shell::WindowSettings> built() const { return m_built; }
  std::vector<std::string> destroyed() const { return m_destroyed_labels; }
  DelayTestWindow* test_window(std::string_view label) {
    auto it = m_windows.find(std::string(label));
    return it == m_windows.end() ? nullptr : it->second.get();
  }

  bool post_main(std::function<void()> task) override {
    {
      std::lock_guard lock(m_mutex);
      m_posted.push_back(std::move(task));
    }
    m_wake.notify_all();
    return true;
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == m_main; }

  shell::Window* window(std::string_view label) override { return test_window(label); }
  std::vector<shell::Window*> windows() override {
    std::vector<shell::Window*> out;
    for (auto& [label, window] : m_windows) out.push_back(window.get());
    return out;
  }
  Result<shell::Window*> create_window(const shell::WindowSettings& settings) override {
    // Both refusals come before anything is recorded, so a failed build leaves no entry in built()
    // and uses up no id.
    if (build_failure) return fail(*build_failure);
    if (m_windows.count(settings.label)) return fail("a window with that label exists");
    m_built.push_back(settings);
    // Ids start at 1 and are not reused: a window rebuilt under an old label can be told from its
    // predecessor.
    auto window = std::make_unique<DelayTestWindow>(*this, settings, ++m_next_id);
    if (settings.visible) window->show();
    auto* raw = window.get();
    m_windows[settings.label] = std::move(window);
    return raw;
  }

  std::vector<shell::Display> displays() override { return screen; }
  // Right and bottom edges are excluded: with displays at x 0 and 1920, each 1920 wide, x 1919 is
  // on the first and 1920 on the second. A point on no display gets the primary one, and nullopt
  // if there is none.
  std::optional<shell::Display> display_at(int x, int y) override {
    for (const auto& d : screen)
      if (x >= d.bounds.x && y >= d.bounds.y && x < d.bounds.x + d.bounds.width &&
          y < d.bounds.y + d.bounds.height)
        return d;
    for (const auto& d : screen)
      if (d.primary) return d;
    return std::nullopt;
  }
  std::optional<std::pair<int, int>> pointer_position() override { return pointer; }

  void exit(int) override {}
  int run() override { return 0; }

 protected:
  void deliver_to_pages(const std::string* label, const std::string& event,
                        const std::string& payload_json) override {
    // With exceptions turned off, text that is not JSON becomes a discarded value instead of
    // throwing into the emitting code.
    const shell::Json payload = shell::Json::parse(payload_json, nullptr, false);
    std::lock_guard lock(m_mutex);
    m_emitted.push_back(Emitted{label ? *label : "*", event, payload});
  }

 private:
  friend class DelayTestWindow;
  void forget(const std::string& label) {
    // An unknown label is ignored, so destroying a window again while its label is free runs no
    // handler twice.
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return;
    auto handlers = std::move(it->second->m_destroyed);
    // `label` refers to the settings inside this very window, so the object must also survive for
    // the lines below, not just for the caller.
    m_retired.push_back(std::move(it->second));  // the caller may still be inside the window
    m_windows.erase(it);
    m_destroyed_labels.push_back(label);
    // Handlers run last, when the label is already free: one that looks the window up finds
    // nothing and may build a new one.
    for (auto& handler : handlers) handler();
  }

  // Taken when the app is constructed, so the thread that creates it counts as the main thread.
  std::thread::id m_main = std::this_thread::get_id();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_posted;
  std::vector<Emitted> m_emitted;
  std::map<std::string, std::unique_ptr<DelayTestWindow>> m_windows;
  std::vector<std::unique_ptr<DelayTestWindow>> m_retired;
  std::vector<shell::WindowSettings> m_built;
  std::vector<std::string> m_destroyed_labels;
  std::uint64_t m_next_id = 0;
};

inline void DelayTestWindow::destroy() { m_app.forget(m_settings.label); }

}  // namespace tr::test
