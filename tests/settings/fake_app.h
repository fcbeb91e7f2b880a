// A shell without windows for the settings tests: posted main-thread tasks wait in a queue the
// test runs, events are recorded, and windows are stand-ins that note what was done to them.
// Commands go through a real command table and are awaited.
#pragma once

#include <chrono>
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

#include <gtest/gtest.h>

#include "shell/app.h"
#include "shell/command_table.h"
#include "shell/json_args.h"

namespace tr::test {

// A window that exists only as a label and a list of themes. Every instance reports id 1, so tests
// must tell windows apart by label, and event handlers given to it are dropped without ever being
// called.
class FakeWindow : public shell::Window {
 public:
  FakeWindow(std::string label, std::function<void(const std::string&)> on_destroy)
      : m_label(std::move(label)), m_on_destroy(std::move(on_destroy)) {}
  const std::string& label() const override { return m_label; }
  std::uint64_t id() const override { return 1; }
  void show() override {}
  void show_inactive() override {}
  void hide() override {}
  void focus() override {}
  bool is_visible() const override { return true; }
  // For a window made by FakeApp::open_window, the callback erases the map entry that owns this
  // object. The window is gone when it returns, so nothing here may touch a member afterwards.
  void destroy() override { m_on_destroy(m_label); }
  void set_title(const std::string&) override {}
  void set_bounds(double, double, double, double) override {}
  void place_on(const shell::Display&, double, double, double, double) override {}
  void set_theme(std::optional<shell::Theme> theme) override { themes.push_back(theme); }
  void reload() override {}
  void navigate(const std::string&) override {}
  void set_backdrop(std::shared_ptr<const std::vector<std::uint8_t>>, std::uint32_t,
                    std::uint32_t) override {}
  void clear_backdrop() override {}
  void on_event(std::function<void(shell::WindowEvent)>) override {}
  void on_destroyed(std::function<void()>) override {}

  std::vector<std::optional<shell::Theme>> themes;  // every set_theme call

 private:
  std::string m_label;
  std::function<void(const std::string&)> m_on_destroy;
};

struct Event {
  std::string name;
  shell::Json payload;
};

class FakeApp : public shell::App {
 public:
  // The constructing thread counts as the main thread, so create the app on the test thread.
  FakeApp() : m_main(std::this_thread::get_id()) {}
  // Called here rather than left to the base class, because by then the queue, the event list and
  // the overrides of this class would already be gone for any task still running.
  ~FakeApp() override { stop_pools(); }

  // Accepts every task but runs none; work posted here has no effect until the test calls
  // run_posted.
  bool post_main(std::function<void()> task) override {
    std::lock_guard lock(m_mutex);
    m_posted.push_back(std::move(task));
    return true;
  }
  bool is_main_thread() const override { return std::this_thread::get_id() == m_main; }
  // Runs the tasks posted so far (call on the test thread).
  void run_posted() {
    for (;;) {
      std::function<void()> task;
      {
        std::lock_guard lock(m_mutex);
        if (m_posted.empty()) return;
        task = std::move(m_posted.front());
        m_posted.pop_front();
      }
      // Runs with the lock released, since a task may call post_main, which takes the same mutex.
      // Tasks posted that way are run in this same call, so a task that always reposts itself
      // would keep the loop from ending.
      task();
    }
  }

  // The reference is valid until the window is destroyed or the same label is opened again.
  // Reopening replaces the old window without adding its label to destroyed.
  FakeWindow& open_window(const std::string& label) {
    auto window = std::make_unique<FakeWindow>(label, [this](const std::string& l) {
      // The label must be copied before the erase, because l refers to a string inside the window
      // being erased.
      destroyed.push_back(l);
      m_windows.erase(l);
    });
    FakeWindow& ref = *window;
    m_windows[label] = std::move(window);
    return ref;
  }
  shell::Window* window(std::string_view label) override {
    auto it = m_windows.find(std::string(label));
    return it == m_windows.end() ? nullptr : it->second.get();
  }
  std::vector<shell::Window*> windows() override {
    std::vector<shell::Window*> out;
    for (auto& [label, window] : m_windows) out.push_back(window.get());
    return out;
  }
  Result<shell::Window*> create_window(const shell::WindowSettings&) override {
    return fail("no windows here");
  }
  std::vector<shell::Display> displays() override { return {}; }
  std::optional<shell::Display> display_at(int, int) override { return std::nullopt; }
  std::optional<std::pair<int, int>> pointer_position() override { return std::nullopt; }
  void exit(int) override {}
  int run() override { return 0; }

  std::vector<Event> events() {
    std::lock_guard lock(m_mutex);
    return m_events;
  }

  std::vector<std::string> destroyed;  // labels of destroyed windows

 protected:
  // The first argument is ignored, so an event meant for one page is recorded just like one for
  // all of them.
  void deliver_to_pages(const std::string*, const std::string& event,
                        const std::string& payload_json) override {
    // Parsing without exceptions: malformed text is recorded as a discarded JSON value instead of
    // throwing into the code that emitted it.
    const shell::Json payload = shell::Json::parse(payload_json, nullptr, false);
    std::lock_guard lock(m_mutex);
    m_events.push_back({event, payload});
  }

 private:
  std::thread::id m_main;
  std::mutex m_mutex;
  std::deque<std::function<void()>> m_posted;
  std::vector<Event> m_events;
  std::map<std::string, std::unique_ptr<FakeWindow>> m_windows;
};

// The answer of one invoke: a JSON value or a failure text.
struct Reply {
  bool ok = false;
  shell::Json value;
  std::string text;  // the answer's JSON text when the command wrote it itself
  std::string failure;
};

class PromiseResponder : public shell::Responder {
 public:
  void resolve(shell::Answer answer) override {
    Reply reply;
    reply.ok = true;
    // Text written by the command wins over the JSON value. It has to be parsed before the next
    // statement moves it into reply.text.
    reply.value = answer.json_text.empty() ? std::move(answer.json)
                                           : shell::Json::parse(answer.json_text, nullptr, false);
    reply.text = std::move(answer.json_text);
    settle(std::move(reply));
  }
  void reject(std::string failure_text) override {
    Reply reply;
    reply.failure = std::move(failure_text);
    settle(std::move(reply));
  }
  // May be called once per responder; a second get_future on the same promise throws.
  std::future<Reply> future() { return m_promise.get_future(); }

 private:
  // Only the first answer counts. A later resolve or reject is dropped, because setting a promise
  // twice would throw.
  void settle(Reply reply) {
    std::lock_guard lock(m_mutex);
    if (m_settled) return;
    m_settled = true;
    m_promise.set_value(std::move(reply));
  }
  std::mutex m_mutex;
  bool m_settled = false;
  std::promise<Reply> m_promise;
};

// Invokes a command with a JSON body the way the transport parses it and waits for its answer.
inline Reply call(const shell::CommandTable& table, shell::App& app, const std::string& command,
                  std::string_view body = "{}") {
  shell::Invoke invoke;
  invoke.command = command;
  auto args = shell::parse_args_json(body);
  EXPECT_TRUE(args.has_value()) << body;
  if (args) invoke.args = std::move(*args);
  auto responder = std::make_shared<PromiseResponder>();
  // Taken before dispatch, since the command may answer before dispatch returns.
  auto answer = responder->future();
  invoke.responder = responder;
  EXPECT_TRUE(table.dispatch(app, std::move(invoke))) << command;
  // Blocks the calling thread until the command answers. Nothing runs the posted queue meanwhile,
  // so a command that waits for a main-thread task can't be tested through this helper on the test
  // thread.
  return answer.get();
}

}  // namespace tr::test
