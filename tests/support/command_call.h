// Calling a command of a real command table as a page would, and waiting for its answer. The
// command may answer from any thread; the caller waits on its own.
#pragma once

#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

#include "base/result.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "shell/json_args.h"

namespace tr::test {

// Keeps the first answer of one invoke for the caller to wait on; later ones are ignored, as
// the shell's own responders ignore them. Any thread.
class AnswerPromise : public shell::Responder {
 public:
  void resolve(shell::Answer answer) override { settle(std::move(answer)); }
  void reject(std::string failure_text) override { settle(fail(std::move(failure_text))); }
  std::future<Result<shell::Answer>> future() { return m_promise.get_future(); }

 private:
  void settle(Result<shell::Answer> answer) {
    std::lock_guard lock(m_mutex);
    if (m_settled) return;
    m_settled = true;
    m_promise.set_value(std::move(answer));
  }
  std::mutex m_mutex;
  bool m_settled = false;
  std::promise<Result<shell::Answer>> m_promise;
};

// Hands the invoke to the table with a responder of its own. Answers the future of its answer,
// or nothing when the table has no such command.
inline std::optional<std::future<Result<shell::Answer>>> dispatch(const shell::CommandTable& table,
                                                                  shell::App& app,
                                                                  shell::Invoke invoke) {
  auto responder = std::make_shared<AnswerPromise>();
  auto answer = responder->future();
  invoke.responder = responder;
  if (!table.dispatch(app, std::move(invoke))) return std::nullopt;
  return answer;
}

// The answer of one invoke: a JSON value or a failure text.
struct Reply {
  bool ok = false;
  shell::Json value;  // parsed from `text` when the command wrote its answer itself
  std::string text;   // the answer's JSON text when the command wrote it itself
  std::string failure;
};

// Invokes a command with a JSON body parsed the way the transport parses it, and waits for its
// answer. Tasks the command posts to the main thread wait for the test to run them.
inline Reply call(const shell::CommandTable& table, shell::App& app, const std::string& command,
                  std::string_view body = "{}") {
  shell::Invoke invoke;
  invoke.command = command;
  auto args = shell::parse_args_json(body);
  EXPECT_TRUE(args.has_value()) << body;
  if (args) invoke.args = std::move(*args);
  auto answer = dispatch(table, app, std::move(invoke));
  EXPECT_TRUE(answer) << command;
  Reply reply;
  if (!answer) {
    reply.failure = "no such command";
    return reply;
  }
  auto got = answer->get();
  if (!got) {
    reply.failure = std::move(got.error());
    return reply;
  }
  reply.ok = true;
  reply.value = got->json_text.empty() ? std::move(got->json)
                                       : shell::Json::parse(got->json_text, nullptr, false);
  reply.text = std::move(got->json_text);
  return reply;
}

}  // namespace tr::test
