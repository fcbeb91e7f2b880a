// Work and commands run on the main thread of a real shell, for end-to-end tests whose scenario
// runs on a thread of its own while the main thread runs the shell's loop. Scenario thread only.
#pragma once

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/result.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "shell/shell.h"
#include "support/command_call.h"

namespace tr::test {

// A shell over the program's pages, with their content security policy, answering from `table`
// and building `start_windows` with the application.
inline shell::ShellConfig page_shell_config(const shell::CommandTable& table,
                                            std::vector<shell::WindowSettings> start_windows = {}) {
  shell::ShellConfig config;
  config.pages = &config::page_table();
  config.content_security_policy = config::content_security_policy(config::page_table());
  config.start_windows = std::move(start_windows);
  config.commands = &table;
  return config;
}

// As the program does: closing the last window does not end the loop, only an exit with a
// code does.
inline void keep_loop_without_windows(shell::App& app) {
  app.set_run_event_handler([](shell::RunEvent& event) {
    if (event.kind == shell::RunEvent::Kind::ExitRequested && !event.code) event.refused = true;
  });
}

// Runs the shell's loop on this thread and `scenario` on a thread of its own, which ends the
// loop when it is done. Answers the loop's exit code.
inline int run_scenario(shell::App& app, const std::function<void()>& scenario) {
  std::thread driver([&] {
    scenario();
    app.exit(0);
  });
  const int code = app.run();
  driver.join();
  return code;
}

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
