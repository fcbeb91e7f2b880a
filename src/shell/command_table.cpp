/*
 * Keeps page commands by exact name and runs each where its entry says: inside dispatch, on the
 * async workers or on the blocking pool. All three routes end in run_handler, which answers
 * through the invoke's responder. No entry is added after freeze() or removed, so the handler
 * pointer a queued task holds stays valid while the table lives.
 */
#include "shell/command_table.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include "base/log.h"
#include "shell/app.h"

namespace tr::shell {

void CommandTable::add(std::string name, Runs runs, Handler handler) {
  if (m_frozen || m_commands.count(name)) {
    std::fprintf(stderr, "command table: cannot add %s\n", name.c_str());
    std::abort();
  }
  m_commands.emplace(std::move(name), Entry{runs, std::move(handler)});
}

namespace {

void run_handler(const Handler& handler, App& app, Invoke& invoke) {
  // Taken before the handler runs, because the handler gets a mutable invoke and could change its
  // responder.
  auto responder = invoke.responder;
  try {
    auto result = handler(app, invoke);
    if (result && result->leave_unanswered)
      return;
    if (result)
      responder->resolve(std::move(*result));
    else
      responder->reject(std::move(result.error()));
  } catch (const std::exception& e) {
    log::error("tessarune_lib", "command {} failed: {}", invoke.command, e.what());
    responder->reject("Something went wrong inside Tessarune (" + std::string(e.what()) +
                      "). Try again.");
  }
}

}  // namespace

bool CommandTable::dispatch(App& app, Invoke&& invoke) const {
  auto it = m_commands.find(invoke.command);
  if (it == m_commands.end()) return false;
  const Entry& entry = it->second;
  if (entry.runs == Runs::Main) {
    run_handler(entry.handler, app, invoke);
    return true;
  }
  // A pool task can outlive this call, so it shares ownership of the invoke.
  auto owned = std::make_shared<Invoke>(std::move(invoke));
  auto task = [&app, handler = &entry.handler, owned] { run_handler(*handler, app, *owned); };
  if (entry.runs == Runs::Async)
    app.workers().submit(std::move(task));
  else
    app.blocking().submit(std::move(task));
  return true;
}

}  // namespace tr::shell
