#include "shell/task_pool.h"

#include <exception>
#include <system_error>

#include "base/log.h"

namespace tr::shell {

TaskPool::TaskPool(std::string name, std::size_t max_threads, std::chrono::milliseconds idle_exit)
    : m_name(std::move(name)), m_max_threads(max_threads == 0 ? 1 : max_threads),
      m_idle_exit(idle_exit) {}

TaskPool::~TaskPool() { stop(); }

void TaskPool::stop() {
  std::call_once(m_joined, [this] {
    std::list<std::thread> threads;
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
      // From here on no thread starts, and none ends on its own: the lists hold still.
      threads.splice(threads.end(), m_threads);
      threads.splice(threads.end(), m_ended);
    }
    m_wake.notify_all();
    for (auto& t : threads) t.join();
  });
}

bool TaskPool::submit(std::function<void()> task) {
  bool wake = true;
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return false;  // the refused task goes with the call, after the unlock
    m_queue.push_back(std::move(task));
    // A new thread only when the waiting ones cannot take every queued task.
    if (m_queue.size() > m_waiting && m_threads.size() < m_max_threads) {
      try {
        m_threads.emplace_back([this] { run(); });
        wake = false;
      } catch (const std::system_error& e) {
        // The task waits for a thread that is already there; with none, for the next start.
        log::error("tessarune_lib", "{} pool could not start a thread: {}", m_name, e.what());
      }
    }
  }
  if (wake) m_wake.notify_one();
  join_ended();
  return true;
}

std::size_t TaskPool::thread_count() {
  std::lock_guard lock(m_mutex);
  return m_threads.size();
}

void TaskPool::join_ended() {
  std::list<std::thread> ended;
  {
    std::lock_guard lock(m_mutex);
    ended.swap(m_ended);
  }
  for (auto& t : ended) t.join();  // each has left run() already, or is about to
}

void TaskPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      ++m_waiting;
      const bool woken = m_wake.wait_for(lock, m_idle_exit,
                                         [this] { return m_stopping || !m_queue.empty(); });
      --m_waiting;
      if (m_queue.empty()) {
        if (m_stopping || woken) return;  // woken with nothing queued: the stop
        // Idle for the whole wait: this thread ends, and whoever comes next joins it.
        const auto self = std::this_thread::get_id();
        for (auto it = m_threads.begin(); it != m_threads.end(); ++it)
          if (it->get_id() == self) {
            m_ended.splice(m_ended.end(), m_threads, it);
            break;
          }
        return;
      }
      task = std::move(m_queue.front());
      m_queue.pop_front();
    }
    try {
      task();
    } catch (const std::exception& e) {
      log::error("tessarune_lib", "{} task failed: {}", m_name, e.what());
    } catch (...) {
      log::error("tessarune_lib", "{} task failed", m_name);
    }
  }
}

bool sleep_unless_stopped(const std::stop_token& stop, std::chrono::milliseconds time) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, time, [] { return false; });
  return !stop.stop_requested();
}

}  // namespace tr::shell
