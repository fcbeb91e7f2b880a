#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "shell/blocking_call.h"
#include "shell/task_pool.h"
#include "support/eventually.h"
#include "support/fake_app.h"

namespace tr::shell {
namespace {

using namespace std::chrono_literals;

// Holds a task where it is until the test lets it go. Any thread.
class Gate {
 public:
  void open() { m_open.set_value(); }
  void wait() const { m_opened.wait(); }

 private:
  std::promise<void> m_open;
  std::shared_future<void> m_opened = m_open.get_future().share();
};

// Submits counting tasks until the pool refuses one, which shows that its stop has begun;
// answers how many it got in (each bumps `ran` when it runs).
int submit_until_refused(TaskPool& pool, std::atomic<int>& ran) {
  int accepted = 0;
  while (pool.submit([&ran] { ++ran; })) {
    ++accepted;
    std::this_thread::yield();
  }
  return accepted;
}

// The fake shell with its pools stopped by the test, as a back end stops them in its destructor.
class StoppableApp : public test::FakeApp {
 public:
  using App::stop_pools;
};

TEST(TaskPoolStop, FinishesTheRunningAndQueuedTasksAndRefusesTasksFromThenOn) {
  TaskPool pool("test", 1);
  Gate gate;
  std::atomic<int> ran{0};
  std::atomic<bool> finished{false};
  std::optional<bool> follow_up_taken;
  // The one thread is held, so that everything after it waits in the queue when stop begins.
  ASSERT_TRUE(pool.submit([&] {
    gate.wait();
    follow_up_taken = pool.submit([&ran] { ++ran; });
    finished = true;
  }));
  constexpr int kQueued = 5;
  for (int i = 0; i < kQueued; ++i) ASSERT_TRUE(pool.submit([&ran] { ++ran; }));

  int probes = 0;
  std::thread opener([&] {
    probes = submit_until_refused(pool, ran);
    gate.open();
  });
  pool.stop();
  const bool finished_when_stopped = finished;
  const int ran_when_stopped = ran;
  opener.join();

  EXPECT_TRUE(finished_when_stopped) << "stop returned while a task was still running";
  EXPECT_EQ(ran_when_stopped, kQueued + probes) << "every task queued before the stop runs";
  ASSERT_TRUE(follow_up_taken.has_value());
  EXPECT_FALSE(*follow_up_taken) << "a task submitted during the stop is refused";

  // Refused tasks never run, and the pool lets go of them at once: a waiter on one of them
  // (run_blocking's promise) hears that it was dropped instead of waiting for good.
  auto held = std::make_shared<int>(0);
  EXPECT_FALSE(pool.submit([&ran, held] { ++ran; }));
  EXPECT_EQ(held.use_count(), 1);
  pool.stop();  // a second stop, and the destructor after it, change nothing
  EXPECT_EQ(ran, kQueued + probes);
}

TEST(TaskPoolStop, StopPoolsJoinsTheAppsThreadsThenTheWorkersThenTheBlockingPool) {
  StoppableApp app;
  // An app thread that wakes at the stop and still hands work to both pools.
  std::atomic<bool> woke_early{false}, thread_queued{false}, worker_ran{false}, blocking_ran{false};
  ASSERT_TRUE(app.start_thread([&](std::stop_token stop) {
    woke_early = !sleep_unless_stopped(stop, 10min);
    thread_queued = app.workers().submit([&] { worker_ran = true; }) &&
                    app.blocking().submit([&] { blocking_ran = true; });
  }));
  // An async task, still running once the workers refuse tasks, that waits on blocking work.
  Gate gate;
  std::optional<Result<int>> from_blocking;
  ASSERT_TRUE(app.workers().submit([&] {
    gate.wait();
    from_blocking = run_blocking<int>(app, "probe", [] { return 7; });
  }));
  std::atomic<int> probes_ran{0};
  std::thread opener([&] {
    (void)submit_until_refused(app.workers(), probes_ran);  // only the moment matters here
    gate.open();
  });
  app.stop_pools();
  opener.join();

  EXPECT_TRUE(woke_early) << "the stop ends the app thread's wait";
  EXPECT_TRUE(thread_queued) << "the pools still take tasks while the app's threads end";
  EXPECT_TRUE(worker_ran);
  EXPECT_TRUE(blocking_ran);
  ASSERT_TRUE(from_blocking.has_value());
  ASSERT_TRUE(from_blocking->has_value())
      << "the blocking pool stopped under a running async task: " << from_blocking->error();
  EXPECT_EQ(**from_blocking, 7);

  // Once stopped, nothing more is taken.
  EXPECT_FALSE(app.start_thread([](std::stop_token) {}));
  EXPECT_FALSE(app.workers().submit([] {}));
  EXPECT_FALSE(app.blocking().submit([] {}));
  auto late = run_blocking<int>(app, "late", [] { return 1; });
  ASSERT_FALSE(late.has_value());
  EXPECT_EQ(late.error(), "the late task was stopped before it ran");
}

TEST(TaskPoolThreads, StartOnlyWhenNoWaitingThreadCanTakeTheTaskAndNeverPastTheLimit) {
  StoppableApp app;
  EXPECT_EQ(app.workers().thread_count(), 0u) << "an idle app holds no worker threads";
  EXPECT_EQ(app.blocking().thread_count(), 0u) << "an idle app holds no blocking threads";

  TaskPool pool("test", 3);
  EXPECT_EQ(pool.thread_count(), 0u);
  // One task after another: the thread that finished the last one (waiting again well before
  // the next comes) takes the next.
  for (int i = 0; i < 4; ++i) {
    std::promise<void> ran;
    ASSERT_TRUE(pool.submit([&ran] { ran.set_value(); }));
    ran.get_future().wait();
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(pool.thread_count(), 1u);
  }
  // Tasks that all wait: a thread for each, up to the limit; the rest queue until one is free.
  Gate gate;
  std::atomic<int> started{0}, ran{0};
  constexpr int kTasks = 7;
  for (int i = 0; i < kTasks; ++i)
    ASSERT_TRUE(pool.submit([&] {
      ++started;
      gate.wait();
      ++ran;
    }));
  ASSERT_TRUE(test::eventually([&] { return started == 3; }, 5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(started, 3) << "more tasks ran at once than the pool's limit";
  EXPECT_EQ(pool.thread_count(), 3u);
  gate.open();
  pool.stop();
  EXPECT_EQ(ran, kTasks);
}

TEST(TaskPoolThreads, AThreadIdleForTheWholeWaitEndsAndTheNextTaskStartsAnother) {
  TaskPool pool("test", 2, 30ms);
  std::atomic<int> ran{0};
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(pool.submit([&ran] { ++ran; }));
    ASSERT_TRUE(test::eventually([&] { return ran == round + 1; }, 5s));
    EXPECT_TRUE(test::eventually([&] { return pool.thread_count() == 0; }, 5s))
        << "the idle thread is still there";
  }
  // The ended threads are joined by the next submit and by the stop, not left behind.
  pool.stop();
  EXPECT_EQ(pool.thread_count(), 0u);
  EXPECT_EQ(ran, 3);
}

TEST(SleepUnlessStopped, SleepsTheWholeTimeOnlyWhileNoStopIsAsked) {
  struct Case {
    const char* name;
    bool stop_before = false;
    bool stop_meanwhile = false;
    std::chrono::milliseconds time;
    bool whole_time;
  };
  for (const Case& c : {Case{"no stop", false, false, 1ms, true},
                        Case{"stopped already", true, false, 10min, false},
                        Case{"stopped while asleep", false, true, 10min, false}}) {
    SCOPED_TRACE(c.name);
    std::stop_source source;
    if (c.stop_before) source.request_stop();
    std::optional<bool> answer;
    std::thread sleeper([&] { answer = sleep_unless_stopped(source.get_token(), c.time); });
    if (c.stop_meanwhile) source.request_stop();
    sleeper.join();
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, c.whole_time);
  }
}

}  // namespace
}  // namespace tr::shell
