// The table of page commands: exact-name dispatch and the placement of each command.
// Built once while the shell is built, then frozen; dispatch runs on the main thread.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "base/result.h"
#include "shell/invoke.h"

namespace tr::shell {

class App;

// Where a command runs: inside the invoke on the main thread, as a task on the async
// workers, or as a task on the blocking pool (for commands whose work blocks).
enum class Runs { Main, Async, Blocking };

// A handler reads its arguments from the invoke and answers a value or a failure sentence.
using Handler = std::function<Result<Answer>(App& app, Invoke& invoke)>;

class CommandTable {
 public:
  // Adds a command; adding a name twice or after freeze() is a programming fault and aborts.
  void add(std::string name, Runs runs, Handler handler);
  void freeze() { m_frozen = true; }
  bool contains(const std::string& name) const { return m_commands.count(name) != 0; }

  // Takes the invoke when the name is in the table (exact bytes, no folding) and answers it,
  // at once or later; false leaves it unanswered for the shell's not-found failure.
  bool dispatch(App& app, Invoke&& invoke) const;

 private:
  struct Entry {
    Runs runs;
    Handler handler;
  };
  std::unordered_map<std::string, Entry> m_commands;
  bool m_frozen = false;
};

}  // namespace tr::shell
