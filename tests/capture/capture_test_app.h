// A shell without a display for the capture and toast tests: windows are records of what was
// asked of them (placements, backdrops, showing), events are kept in order, and tasks posted to
// the main thread wait until the test runs them (the test thread is the main thread). Windows
// are touched on the test thread only; posting and emitting are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::test {

class CaptureTestApp;

// One place_on call: the display it was given and the logical rectangle on it.
struct Placement {
  shell::Display display;
  double x = 0, y = 0, width = 0, height = 0;
};

class CaptureTestWindow : public shell::Window {
 public:
  CaptureTestWindow(CaptureTestApp& app, shell::WindowSettings settings, std::uint64_t id)
      : m_app(app), m_settings(std::move(settings)), m_id(id) {}

  const shell::WindowSettings& settings() const { return m_settings; }
  const std::vector<Placement>& placements() const { return m_placements; }
  bool shown_inactive() const { return m_shown_inactive; }
  bool focused() const { return m_focused; }
  bool has_backdrop() const { return m_backdrop != nullptr; }
  void set_visible(bool visible) { m_visible = visible; }
  // Runs the window's event handlers as the shell would.
  void report(shell::WindowEvent event) {
    for (auto& handler : m_events) handler(event);
  }

  const std::string& label() const override { return m_settings.label; }
  std::uint64_t id() const override { return m_id; }
  void show() override { m_visible = true; }
  void show_inactive() override {
    m_visible = true;
    m_shown_inactive = true;
  }
  void hide() override { m_visible = false; }
  void focus() override { m_focused = true; }
  bool is_visible() const override { return m_visible; }
  void destroy() override;
  void set_title(const std::string&) override {}
  void set_bounds(double, double, double, double) override {}
  void place_on(const shell::Display& display, double x, double y, double width,
                double height) override {
    m_placements.push_back({display, x, y, width, height});
  }
  void set_theme(std::optional<shell::Theme>) override {}
  void reload() override {}
  void navigate(const std::string&) override {}
  void set_backdrop(std::shared_ptr<const std::vector<std::uint8_t>> rgba, std::uint32_t,
                    std::uint32_t) override {
    m_backdrop = std::move(rgba);
  }
  void clear_backdrop() override { m_backdrop.reset(); }
  void on_event(std::function<void(shell::WindowEvent)> handler) override {
    m_events.push_back(std::move(handler));
  }
  void on_destroyed(std::function<void()> handler) override {
    m_destroyed.push_back(std::move(handler));
  }

 private:
  friend class CaptureTestApp;
  CaptureTestApp& m_app;
  shell::WindowSettings m_settings;
  std::uint64_t m_id;
  bool m_visible = false;
  bool m_shown_inactive = false;
  bool m_focused = false;
  std::shared_ptr<const std::vector<std::uint8_t>> m_backdrop;
  std::vector<Placement> m_placements;
  std::vector<std::function<void(shell::WindowEvent)>> m_events;
  std::vector<std::function<void()>> m_destroyed;
};

class CaptureTestApp : public shell::App {
 public:
  struct Emitted {
    std::string label;  // "*" for a broadcast
    std::string event;
    std::string text;     // the payload as sent
    shell::Json payload;  // the same, parsed
  };

  std::optional<std::pair<int, int>> pointer;
  std::vector<shell::Display> screen;

  ~CaptureTestApp() override { stop_pools(); }

  // Runs the posted tasks, also those they post, on the calling thread; answers how many ran.
  int run_posted() {
    int ran = 0;
    for (;;) {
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
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::unique_lock lock(m_mutex);
      m_wake.wait_for(lock, std::chrono::milliseconds(20), [this] { return !m_posted.empty(); });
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
  CaptureTestWindow* test_window(std::string_view label) {
    auto it = m_windows.find(std::string(label));
    return it == m_windows.end() ? nullptr : it->second.get();
  }
  CaptureTestWindow& add_window(const std::string& label, bool visible = false) {
    shell::WindowSettings s;
    s.label = label;
    s.visible = visible;
    return *static_cast<CaptureTestWindow*>(*create_window(s));
  }

  // Dispatches the command as the window `label` calls it and waits for its answer, running
  // posted tasks meanwhile. Answers the value, or the failure text.
  Result<shell::Answer> call(const shell::CommandTable& table, const std::string& command,
                             shell::Json args, const std::string& label = "overlay") {
    shell::Invoke invoke;
    invoke.command = command;
    invoke.args = std::move(args);
    invoke.window_label = label;
    return call(table, std::move(invoke));
  }
  Result<shell::Answer> call(const shell::CommandTable& table, shell::Invoke invoke) {
    struct Catch : shell::Responder {
      std::promise<Result<shell::Answer>> done;
      void resolve(shell::Answer a) override { done.set_value(std::move(a)); }
      void reject(std::string text) override { done.set_value(fail(std::move(text))); }
    };
    auto responder = std::make_shared<Catch>();
    auto answer = responder->done.get_future();
    invoke.responder = responder;
    if (!table.dispatch(*this, std::move(invoke))) return fail("no such command");
    while (answer.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) run_posted();
    return answer.get();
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
    if (m_windows.count(settings.label)) return fail("a window with that label exists");
    m_built.push_back(settings);
    // Ids are unique in the process, as the shell's are.
    static std::atomic<std::uint64_t> next_id{0};
    auto window = std::make_unique<CaptureTestWindow>(*this, settings, ++next_id);
    if (settings.visible) window->show();
    auto* raw = window.get();
    m_windows[settings.label] = std::move(window);
    return raw;
  }

  std::vector<shell::Display> displays() override { return screen; }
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
    const shell::Json payload = shell::Json::parse(payload_json, nullptr, false);
    std::lock_guard lock(m_mutex);
    m_emitted.push_back(Emitted{label ? *label : "*", event, payload_json, payload});
  }

 private:
  friend class CaptureTestWindow;
  void forget(const std::string& label) {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return;
    auto handlers = std::move(it->second->m_destroyed);
    m_retired.push_back(std::move(it->second));  // the caller may still be inside the window
    m_windows.erase(it);
    m_destroyed_labels.push_back(label);
    for (auto& handler : handlers) handler();
  }

  std::thread::id m_main = std::this_thread::get_id();
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_posted;
  std::vector<Emitted> m_emitted;
  std::map<std::string, std::unique_ptr<CaptureTestWindow>> m_windows;
  std::vector<std::unique_ptr<CaptureTestWindow>> m_retired;
  std::vector<shell::WindowSettings> m_built;
  std::vector<std::string> m_destroyed_labels;
};

inline void CaptureTestWindow::destroy() { m_app.forget(m_settings.label); }

}  // namespace tr::test
