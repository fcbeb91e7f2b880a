// The processes of this machine, for telling which application a window belongs to. Any
// thread; a process that cannot be read is left out (or has no program), nothing fails.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tr::platform {

struct ProcessRecord {
  int pid = 0;
  int parent = 0;
  std::optional<std::filesystem::path> program;  // the file it runs, when it can be read
  // The startup notification id it was started with (DESKTOP_STARTUP_ID in the environment it
  // was given), when it had one and its environment can be read. Children inherit it, so it
  // marks the processes of one launch also after their parents have gone.
  std::optional<std::string> startup_id = std::nullopt;
};

// Every process visible to us, in no particular order.
std::vector<ProcessRecord> list_processes();

// The same from a folder laid out as /proc is: <pid>/stat, the link <pid>/exe and
// <pid>/environ.
std::vector<ProcessRecord> list_processes_in(const std::filesystem::path& proc);

// This process's id.
int own_pid();

}  // namespace tr::platform
