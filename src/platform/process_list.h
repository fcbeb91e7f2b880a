// The processes of this machine, for telling which application a window belongs to. Any
// thread; a process that cannot be read is left out (or has no program), nothing fails.
#pragma once

#include <filesystem>
#include <optional>
#include <vector>

namespace tr::platform {

struct ProcessRecord {
  int pid = 0;
  int parent = 0;
  std::optional<std::filesystem::path> program;  // the file it runs, when it can be read
};

// Every process visible to us, in no particular order.
std::vector<ProcessRecord> list_processes();

// This process's id.
int own_pid();

}  // namespace tr::platform
