// A fixed set of threads that run posted tasks in order of arrival. Any thread may submit;
// a task that throws is logged and dropped. stop() (the destructor too) finishes every task
// queued before it, then joins; from then on the pool refuses tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tr::shell {

class TaskPool {
 public:
  TaskPool(std::string name, std::size_t threads);
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Queues the task; false once stop() has begun, and the task is destroyed without running.
  bool submit(std::function<void()> task);

  // Runs the queued tasks to their end, waits for the running ones, and joins the threads;
  // returns when all that is done, also to a second caller. Never from one of the pool's tasks.
  void stop();

 private:
  void run();

  std::string m_name;
  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_queue;
  bool m_stopping = false;
  std::once_flag m_joined;
  std::vector<std::thread> m_threads;
};

// Sleeps on the calling thread for `time`, or until `stop` is requested if that comes first;
// true when the whole time passed.
bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds time);

}  // namespace tr::shell
