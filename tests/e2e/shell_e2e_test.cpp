// A page built only for tests talks to the real shell in the real engine: JSON and raw-byte
// invokes, failures, events to all windows and to one label, refused built-in commands,
// refused remote loads and navigation, and an answer for a window that has closed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/args.h"
#include "shell/shell.h"
#include "support/remote_probe.h"

namespace tr::shell {
namespace {

using namespace std::chrono_literals;

// Polls every 10 ms, so a set flag is noticed within about that time. The flag is read once more
// after the loop, so one set just as the limit runs out still counts.
bool wait_for(const std::atomic<bool>& flag, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!flag && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  return flag;
}

// Two callers that must be running at the same time to meet.
class Rendezvous {
 public:
  bool meet() {
    std::unique_lock lock(m_mutex);
    // The first caller brings the count to 1 and goes on to wait; the second brings it to 2, wakes
    // the first and returns at once. The count never goes down, so one object serves one meeting.
    if (++m_arrived >= 2) {
      m_met.notify_all();
      return true;
    }
    // Waiting releases the mutex, which is what lets the second caller in. With no partner within
    // 5 s the answer is false, not a hang.
    return m_met.wait_for(lock, 5s, [this] { return m_arrived >= 2; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_met;
  int m_arrived = 0;
};

WindowSettings test_window(const std::string& label, const std::string& url) {
  WindowSettings s;
  s.label = label;
  s.url = url;
  s.title = label;
  s.width = 400;
  s.height = 300;
  s.visible = true;
  return s;
}

TEST(ShellEndToEnd, PageTalksToTheBackEnd) {
  test::RemoteProbe remote;
  Rendezvous rendezvous;
  std::atomic<bool> second_ready{false}, second_saw_any{false}, slow_answered{false};
  std::mutex seen_mutex;
  Json second_saw = Json::array();
  Json results;

  CommandTable table;
  table.add("echo", Runs::Async, [](App&, Invoke& in) -> Result<Answer> { return Answer::of(in.args); });
  table.add("echo_bool", Runs::Main, [](App&, Invoke& in) -> Result<Answer> {
    auto value = read_bool(in, "value");
    if (!value) return fail(value.error());
    return Answer::of(*value);
  });
  // The whole buffer is reversed, not each pixel by itself: 1 2 3 4 5 6 7 8 comes back as 8 7 6 5
  // 4 3 2 1, so a lost or reordered byte shows.
  table.add("rgba_reverse", Runs::Blocking, [](App&, Invoke& in) -> Result<Answer> {
    auto body = read_rgba_body(in);
    if (!body) return fail(body.error());
    Bytes out(body->pixels.rbegin(), body->pixels.rend());
    return Answer::raw(std::move(out));
  });
  table.add("fail_with", Runs::Main, [](App&, Invoke& in) -> Result<Answer> {
    return fail(in.args.value("text", std::string()));
  });
  // Needs two Async commands in flight together: if they ran one after the other, the first would
  // time out and answer false.
  table.add("rendezvous", Runs::Async, [&](App&, Invoke&) -> Result<Answer> {
    return Answer::of(rendezvous.meet());
  });
  table.add("second_ready", Runs::Main, [&](App&, Invoke&) -> Result<Answer> {
    second_ready = true;
    return Answer::null();
  });
  table.add("second_saw", Runs::Main, [&](App&, Invoke& in) -> Result<Answer> {
    std::lock_guard lock(seen_mutex);
    second_saw.push_back(in.args["payload"]);
    second_saw_any = true;
    return Answer::null();
  });
  // Holds the events back until the toast page has called second_ready, as an event sent before it
  // listens would be missed. Each event carries its own number, so a wrong delivery can be told
  // from the payload.
  table.add("emit_events", Runs::Async, [&](App& app, Invoke&) -> Result<Answer> {
    wait_for(second_ready, 10s);
    app.emit("test:broadcast", {{"n", 1}});
    app.emit_to("overlay", "test:label", {{"n", 2}});
    app.emit_to("toast", "test:label", {{"n", 3}});
    app.emit_to("nobody", "test:label", {{"n", 4}});
    return Answer::null();
  });
  // Closes the toast window only after its event has been recorded. The destroy is posted to the
  // main thread, and the pause gives it time to happen before this handler answers.
  table.add("slow_answer", Runs::Async, [&](App& app, Invoke&) -> Result<Answer> {
    wait_for(second_saw_any, 10s);
    app.post_main([&app] {
      if (auto* w = app.window("toast")) w->destroy();
    });
    std::this_thread::sleep_for(300ms);
    slow_answered = true;
    return Answer::null();  // the window has gone: dropped
  });
  table.add("report", Runs::Main, [&](App& app, Invoke& in) -> Result<Answer> {
    results = in.args["results"];
    app.exit(0);
    return Answer::null();
  });
  table.freeze();

  ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  config.start_windows = {
      test_window("overlay", "bridge.html?port=" + std::to_string(remote.port())),
      test_window("toast", "bridge.html?role=second")};
  config.commands = &table;
  auto made = create_app(std::move(config));
  ASSERT_TRUE(made) << made.error();
  App& app = **made;
  std::atomic<bool> finished{false};
  // Turns a page that never reports into exit code 3 after 90 s. `finished` must be set before the
  // join, or the join would wait out the rest of that time.
  std::thread watchdog([&] {
    if (!wait_for(finished, 90s)) app.exit(3);
  });

  const int code = app.run();
  finished = true;
  watchdog.join();
  ASSERT_EQ(code, 0) << "the page never reported";
  ASSERT_TRUE(results.is_array());
  // An empty array would pass the loop below without checking anything, hence the lower bound.
  EXPECT_GE(results.size(), 15u);
  for (const auto& r : results)
    EXPECT_TRUE(r["ok"].get<bool>()) << r["name"].get<std::string>() << ": "
                                     << r["detail"].get<std::string>();
  {
    std::lock_guard lock(seen_mutex);
    // One payload exactly: n = 2 went to "overlay" and n = 4 to a label without a window, so
    // neither may turn up here.
    EXPECT_EQ(second_saw, Json::array({{{"n", 3}}}));
  }
  // The handler sleeps on another thread and may still be in its pause when run() returns.
  EXPECT_TRUE(wait_for(slow_answered, 5s));
  EXPECT_EQ(app.window("toast"), nullptr);
  EXPECT_EQ(remote.connections(), 0) << "a page reached a remote address:\n" << remote.requests();
}

}  // namespace
}  // namespace tr::shell
