// A shell without a display for the unit tests: windows are records of what was asked of them
// (support/fake_window.h), events are kept in order with their label and payload, and tasks
// posted to the main thread wait until the test runs them (the thread that made the app is the
// main thread), unless the test asks for them to run inline. Windows and records are touched on
// the test thread only; posting and emitting are safe from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "shell/app.h"
#include "shell/command_table.h"
#include "support/command_call.h"
#include "support/fake_window.h"

namespace tr::test {

// One event as the pages would have received it.
struct Event {
  std::string label;     // the windows it was sent to; "*" for a broadcast
  std::string name;
  std::string text;      // the payload as sent
  shell::Json payload;   // the same, parsed
};

class FakeApp : public shell::App {
 public:
  // What the shell knows about the screen.
  std::optional<std::pair<int, int>> pointer;
  std::vector<shell::Display> screen;
  // Set: building a window fails with this text.
  std::optional<std::string> build_failure;
  // Set: is_main_thread answers this on any thread.
  std::optional<bool> on_main;
  // Set: a task posted on the main thread runs at once instead of waiting for the test.
  bool run_inline = false;

  // Every window call in order: "show overlay", "title settings: Tessarune Settings", ...
  std::vector<std::string> calls;
  // The labels of destroyed windows, in order.
  std::vector<std::string> destroyed;
  // The code of the last exit asked for.
  std::optional<int> exit_code;

  // As the loop ends: tasks nobody ran are dropped (ending the waits on them), later posts are
  // refused, and then the pools stop.
  ~FakeApp() override {
    std::deque<std::function<void()>> dropped;
    {
      std::lock_guard lock(m_mutex);
      m_closed = true;
      dropped.swap(m_posted);
    }
    dropped.clear();
    stop_pools();
  }

  // ---- Main-thread tasks ----

  bool post_main(std::function<void()> task) override {
    if (m_closed) return false;
    if (run_inline && is_main_thread()) {
      task();
      return true;
    }
    {
      std::lock_guard lock(m_mutex);
      if (m_closed) return false;
      m_posted.push_back(std::move(task));
    }
    m_wake.notify_all();
    return true;
  }
  bool is_main_thread() const override {
    return on_main ? *on_main : std::this_thread::get_id() == m_main;
  }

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
  // Runs posted tasks until `done` holds after them, waiting for other threads to post; false
  // once the limit has passed.
  bool run_posted_until(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
      run_posted();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      std::unique_lock lock(m_mutex);
      m_wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return !m_posted.empty(); });
    }
  }
  // Waits until a task is posted; false when none came within the limit.
  bool wait_for_post(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    std::unique_lock lock(m_mutex);
    return m_wake.wait_for(lock, limit, [this] { return !m_posted.empty(); });
  }
  std::size_t posted_count() {
    std::lock_guard lock(m_mutex);
    return m_posted.size();
  }

  // ---- Windows ----

  // A window as if it were open already (not counted as built).
  FakeWindow& open_window(const std::string& label, bool visible = true) {
    shell::WindowSettings settings;
    settings.label = label;
    settings.visible = visible;
    return add(settings);
  }
  FakeWindow* test_window(std::string_view label) {
    auto it = m_windows.find(std::string(label));
    return it == m_windows.end() ? nullptr : it->second.get();
  }
  // The settings of every window built through create_window, in order.
  const std::vector<shell::WindowSettings>& built() const { return m_built; }

  shell::Window* window(std::string_view label) override { return test_window(label); }
  std::vector<shell::Window*> windows() override {
    std::vector<shell::Window*> out;
    for (auto& [label, window] : m_windows) out.push_back(window.get());
    return out;
  }
  Result<shell::Window*> create_window(const shell::WindowSettings& settings) override {
    if (build_failure) return fail(*build_failure);
    if (m_windows.count(settings.label)) return fail("a window with that label exists");
    m_built.push_back(settings);
    return &add(settings);
  }

  std::vector<shell::Display> displays() override { return screen; }
  std::optional<shell::Display> display_at(int x, int y) override {
    for (const auto& d : screen)
      if (d.bounds.contains(x, y)) return d;
    for (const auto& d : screen)
      if (d.primary) return d;
    return std::nullopt;
  }
  std::optional<std::pair<int, int>> pointer_position() override { return pointer; }

  void exit(int code) override { exit_code = code; }
  int run() override { return 0; }

  // ---- Events and commands ----

  std::vector<Event> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  // Dispatches the command as the window `label` (the overlay unless named) calls it and waits
  // for its answer, running posted tasks meanwhile. Answers the answer, or the failure text.
  Result<shell::Answer> call(const shell::CommandTable& table, const std::string& command,
                             shell::Json args = shell::Json::object(),
                             const std::string& label = "overlay") {
    shell::Invoke invoke;
    invoke.command = command;
    invoke.args = std::move(args);
    invoke.window_label = label;
    auto answer = dispatch(table, *this, std::move(invoke));
    if (!answer) return fail("no such command");
    while (answer->wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
      run_posted();
    return answer->get();
  }

 protected:
  void deliver_to_pages(const std::string* label, const std::string& event,
                        const std::string& payload_json) override {
    const shell::Json payload = shell::Json::parse(payload_json, nullptr, false);
    std::lock_guard lock(m_mutex);
    m_events.push_back(Event{label ? *label : "*", event, payload_json, payload});
  }

 private:
  FakeWindow& add(const shell::WindowSettings& settings) {
    // Ids are unique in the process, as the shell's are.
    static std::atomic<std::uint64_t> next_id{0};
    auto window = std::make_unique<FakeWindow>(settings, ++next_id, calls,
                                               [this](const std::string& l) { forget(l); });
    auto& slot = m_windows[settings.label];
    if (slot) m_retired.push_back(std::move(slot));
    slot = std::move(window);
    return *slot;
  }
  void forget(const std::string& label) {
    auto it = m_windows.find(label);
    if (it == m_windows.end()) return;
    auto handlers = it->second->take_destroyed_handlers();
    m_retired.push_back(std::move(it->second));  // the caller may still be inside the window
    m_windows.erase(it);
    destroyed.push_back(label);
    for (auto& handler : handlers) handler();
  }

  const std::thread::id m_main = std::this_thread::get_id();
  std::atomic<bool> m_closed{false};
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_posted;
  std::vector<Event> m_events;
  std::map<std::string, std::unique_ptr<FakeWindow>> m_windows;
  std::vector<std::unique_ptr<FakeWindow>> m_retired;
  std::vector<shell::WindowSettings> m_built;
};

}  // namespace tr::test
