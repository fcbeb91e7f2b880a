// Work and commands run on the main thread of a real shell, for end-to-end tests whose scenario
// runs on a thread of its own while the main thread runs the shell's loop. Scenario thread only.
#pragma once

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "base/result.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "support/command_call.h"

namespace tr::test {

// Runs `work` on the main thread and answers what it answered.
template <class F>
auto on_main(shell::App& app, F work) {
  auto done = std::make_shared<std::promise<decltype(work())>>();
  auto answer = done->get_future();
  app.post_main([done, work] { done->set_value(work()); });
  return answer.get();
}

// Dispatches the command on the main thread as the window `label` calls it, and waits for its
// answer: the answer, or the failure text ("not found" when the table has no such command).
inline Result<shell::Answer> call_on_main(const shell::CommandTable& table, shell::App& app,
                                          const std::string& command, shell::Json args,
                                          const std::string& label) {
  auto responder = std::make_shared<AnswerPromise>();
  auto answer = responder->future();
  const bool posted = app.post_main([&table, &app, responder, command, args, label] {
    shell::Invoke invoke;
    invoke.command = command;
    invoke.args = args;
    invoke.window_label = label;
    invoke.responder = responder;
    if (!table.dispatch(app, std::move(invoke))) responder->reject("not found");
  });
  if (!posted) return fail("the main loop has ended");
  return answer.get();
}

}  // namespace tr::test
