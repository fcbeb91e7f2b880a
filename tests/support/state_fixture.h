// The fake shell (support/fake_app.h) holding the program's shared state, with a command table
// filled by one registration function and frozen: the set-up of tests of commands that read and
// write that state. Test thread only.
#pragma once

#include <memory>

#include "app/app_state.h"
#include "shell/command_table.h"
#include "support/fake_app.h"

namespace tr::test {

struct StateFixture {
  FakeApp app;
  std::shared_ptr<app::AppState> state = std::make_shared<app::AppState>();
  shell::CommandTable table;

  explicit StateFixture(void (*register_commands)(shell::CommandTable&)) {
    app::manage_app_state(app, state);
    register_commands(table);
    table.freeze();
  }
};

}  // namespace tr::test
