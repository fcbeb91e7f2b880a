/*
 * Runs the parts of the application handle that need no windowing system: two task pools, owned
 * threads and events. One stop source serves threads and delayed posts; stopping requests it,
 * joins the threads, then stops the pools. An event goes to the pages as JSON text, then to the
 * back-end listeners on the emitting thread.
 */
#include "shell/app.h"

#include <algorithm>
#include <system_error>
#include <thread>

namespace tr::shell {

App::App() {
  // hardware_concurrency may answer 0 when the count is unknown, hence the floor of 2. With 2
  // cores the blocking pool is given 8, with 8 cores 16.
  const std::size_t cores = std::max(2u, std::thread::hardware_concurrency());
  m_workers = std::make_unique<TaskPool>("async", cores);
  m_blocking = std::make_unique<TaskPool>("blocking", std::max<std::size_t>(8, cores * 2));
}

App::~App() { stop_pools(); }  // done already when the back end stopped them first

bool App::start_thread(std::function<void(std::stop_token)> body) {
  // The lock covers both the stop check and the insertion, so stop_pools either finds the thread
  // in the list or the start is refused; none escapes the join.
  std::lock_guard lock(m_threads_mutex);
  if (m_stop.stop_requested()) return false;
  try {
    m_threads.emplace_back([body = std::move(body), stop = m_stop.get_token()] { body(stop); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

bool App::post_main_after(std::chrono::milliseconds delay, std::function<void()> task) {
  return m_blocking->submit([this, delay, stop = m_stop.get_token(), task = std::move(task)]() mutable {
    if (sleep_unless_stopped(stop, delay)) (void)post_main(std::move(task));
  });
}

void App::stop_pools() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(m_threads_mutex);
    m_stop.request_stop();
    threads.swap(m_threads);
  }
  // Joined outside the lock: a thread that is just calling start_thread needs that lock to be
  // refused, and the join would otherwise wait forever.
  for (auto& thread : threads) thread.join();
  m_workers->stop();
  m_blocking->stop();
}

namespace {
std::string write_json(const Json& value) {
  // Bytes that are not UTF-8 become the replacement character, where dump would throw by default.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}
}  // namespace

void App::emit(const std::string& event, const Json& payload) {
  const std::string text = write_json(payload);
  deliver_to_pages(nullptr, event, text);
  deliver_to_backend(event, &payload, text);
}

void App::emit_to(const std::string& label, const std::string& event, const Json& payload) {
  const std::string text = write_json(payload);
  deliver_to_pages(&label, event, text);
  deliver_to_backend(event, &payload, text);
}

void App::emit_text(const std::string& event, const std::string& payload_json) {
  deliver_to_pages(nullptr, event, payload_json);
  deliver_to_backend(event, nullptr, payload_json);
}

void App::emit_text_to(const std::string& label, const std::string& event,
                       const std::string& payload_json) {
  deliver_to_pages(&label, event, payload_json);
  deliver_to_backend(event, nullptr, payload_json);
}

std::uint64_t App::listen(const std::string& event, std::function<void(const Json&)> handler) {
  std::lock_guard lock(m_listeners_mutex);
  const auto id = m_next_listener++;
  m_listeners.emplace(id, std::make_pair(event, std::move(handler)));
  return id;
}

void App::unlisten(std::uint64_t id) {
  std::lock_guard lock(m_listeners_mutex);
  m_listeners.erase(id);
}

void App::deliver_to_backend(const std::string& event, const Json* payload,
                             const std::string& text) {
  // Handlers are copied and then run without the lock, so one may call listen or unlisten; one
  // removed meanwhile can still get this event.
  std::vector<std::function<void(const Json&)>> handlers;
  {
    std::lock_guard lock(m_listeners_mutex);
    for (const auto& [id, entry] : m_listeners)
      if (entry.first == event) handlers.push_back(entry.second);
  }
  if (handlers.empty()) return;
  // Malformed text gives a discarded value instead of an exception.
  const Json parsed = payload ? Json() : Json::parse(text, nullptr, false);
  for (const auto& handler : handlers) handler(payload ? *payload : parsed);
}

}  // namespace tr::shell
