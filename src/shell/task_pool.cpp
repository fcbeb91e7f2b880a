#include "shell/task_pool.h"

#include <exception>

#include "base/log.h"

namespace tr::shell {

TaskPool::TaskPool(std::string name, std::size_t threads) : m_name(std::move(name)) {
  if (threads == 0) threads = 1;
  m_threads.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) m_threads.emplace_back([this] { run(); });
}

TaskPool::~TaskPool() { stop(); }

void TaskPool::stop() {
  std::call_once(m_joined, [this] {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads) t.join();
  });
}

bool TaskPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(m_mutex);
    if (m_stopping) return false;  // the refused task goes with the call, after the unlock
    m_queue.push_back(std::move(task));
  }
  m_wake.notify_one();
  return true;
}

void TaskPool::run() {
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock lock(m_mutex);
      m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
      if (m_queue.empty()) return;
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
