// Running one piece of blocking work on the blocking pool and waiting for its value, from an
// async command. Any thread but the blocking pool's own (a pool full of waiters would stall).
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/result.h"
#include "base/text.h"
#include "shell/app.h"

namespace tr::shell {

// The work's value, or `dropped` when the pool dropped the task before it ran. For work that
// does not throw.
template <class T>
Result<T> run_blocking(shell::App& app, std::function<T()> work, const char* dropped) {
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  // The task holds the only promise: a task the pool refuses takes it along, ending the wait.
  app.blocking().submit(
      [promise = std::move(promise), work = std::move(work)] { promise->set_value(work()); });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(dropped);
  }
}

// The work's value, or the runtime's text for the task: "the {name} task failed ({reason})"
// when it threw, "the {name} task was stopped before it ran" when the pool dropped it.
template <class T>
Result<T> run_blocking(shell::App& app, const std::string& name, std::function<T()> work) {
  auto promise = std::make_shared<std::promise<T>>();
  auto answer = promise->get_future();
  app.blocking().submit([promise = std::move(promise), work = std::move(work)] {
    try {
      promise->set_value(work());
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return fail(tr::format("the {} task was stopped before it ran", name));
  } catch (const std::exception& e) {
    return fail(tr::format("the {} task failed ({})", name, e.what()));
  } catch (...) {
    return fail(tr::format("the {} task failed", name));
  }
}

}  // namespace tr::shell
