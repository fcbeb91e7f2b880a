// Up to a fixed number of threads that run posted tasks in order of arrival. Any thread may
// submit; a task that throws is logged and dropped. Threads start when tasks arrive and none
// is waiting for one, and a thread that waits `idle_exit` with nothing to do ends (a later
// submit or the stop joins it), so an idle pool holds no threads. stop() (the destructor too)
// finishes every task queued before it, then joins; from then on the pool refuses tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>

namespace tr::shell {

class TaskPool {
 public:
  static constexpr std::chrono::milliseconds kIdleExit{10000};

  TaskPool(std::string name, std::size_t max_threads,
           std::chrono::milliseconds idle_exit = kIdleExit);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues the task; false once stop() has begun, and the task is destroyed without running.
  bool submit(std::function<void()> task);

  // Runs the queued tasks to their end, waits for the running ones, and joins the threads;
  // returns when all that is done, also to a second caller. Never from one of the pool's tasks.
  void stop();

  // The threads alive now (started and not yet ended), for tests and measurements.
  std::size_t thread_count();

 private:
  void run();
  void join_ended();

  std::string m_name;
  std::size_t m_max_threads;
  std::chrono::milliseconds m_idle_exit;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  std::size_t m_waiting = 0;  // threads waiting for a task
  bool m_stopping = false;
  std::once_flag m_joined;
  std::list<std::thread> m_threads;  // alive
  std::list<std::thread> m_ended;    // ended on their own, not yet joined
};

// Sleeps on the calling thread for `time`, or until `stop` is requested if that comes first;
// true when the whole time passed.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds time);

}  // namespace tr::shell
