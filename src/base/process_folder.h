// Private folders that carry the process that made them in their name, so that a later start
// can tell the folder of a process that ended without removing it from the folder of a copy of
// the program that still runs: "<prefix>-<pid>-<start>-<random hex>", where <start> is when the
// process started (clock ticks since boot, as /proc/<pid>/stat gives it). A process given the
// same id later has another start, so a reused id neither keeps a stale folder nor passes for a
// live one. Any thread; failures are answered, never thrown.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "base/result.h"

namespace tr {

struct FolderOwner {
  pid_t pid = 0;
  std::uint64_t start = 0;
};

// Makes a new folder "<prefix>-<pid>-<start>-<hex>" of this process in `parent`, mode 0700
// whatever the umask. The caller owns it and removes it with its contents.
Result<std::filesystem::path> make_process_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix);

// The process a folder name made by make_process_folder with this prefix names; none for any
// other name.
std::optional<FolderOwner> folder_owner(std::string_view name, std::string_view prefix);

// When the process started, in clock ticks since boot; none when that cannot be read.
std::optional<std::uint64_t> process_start_ticks(pid_t pid);

// Whether the process that made the folder still runs: a process of that id exists, is this
// user's and started at that time, so it is that very process (a later one given the id has
// another start). A process that exists but cannot be looked at counts as running.
bool owner_still_runs(const FolderOwner& owner);

}  // namespace tr
