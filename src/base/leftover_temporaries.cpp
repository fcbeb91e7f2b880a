/*
 * Sweeps folders for files and folders left by processes that are gone. Both sweeps parse the name
 * first, then check what kind of entry it is, then look up the process named in it, and only then
 * remove anything. Files are judged by that process's command name, folders by its user and start
 * time. One error code follows each walk, and a walk that breaks off keeps the count it had.
 */
#include "base/leftover_temporaries.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/file_helpers.h"
#include "base/log.h"
#include "base/process_folder.h"
#include "base/text.h"

namespace tr {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLogTarget = "tessarune_lib::files";

// Whether the process `pid` may still be writing its temporary file: it runs and is a copy of
// this program (the same command name). A process that cannot be looked at counts as one.
// This process's own writes under way are known exactly (remove_unless_in_use).
bool may_still_write(pid_t pid) {
  // An earlier process may have had this same id, so the id alone doesn't keep the file.
  if (pid == ::getpid()) return false;
  // Signal 0 sends nothing and only tests the id. EPERM still means that a process is there, so
  // its name is compared below.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return false;
  const auto theirs = read_whole_file(format("/proc/{}/comm", pid));
  // The comm file is missing when the process ended after the test above; another read failure
  // counts as still writing.
  if (!theirs) return theirs.error() != std::errc::no_such_file_or_directory;
  static const auto ours = read_whole_file("/proc/self/comm");
  return !ours || *theirs == *ours;
}

// Removes the entry when it is a leftover of the sweep's kind; answers whether it went.
bool remove_if_leftover(const fs::directory_entry& entry, std::string_view name) {
  const auto parts = parse_temporary_name(entry.path().filename().string());
  if (!parts || (!name.empty() && parts->name != name)) return false;
  std::error_code error;
  // The entry itself is looked at, not a link's target, so a symbolic link with a fitting name
  // stays.
  if (entry.symlink_status(error).type() != fs::file_type::regular || error) return false;
  if (may_still_write(parts->pid)) return false;
  const int removed = remove_unless_in_use(entry.path());
  if (removed == 0) return true;
  if (removed != EBUSY && removed != ENOENT)
    log::warn(kLogTarget, "could not remove the left-over file {}: {}", entry.path().string(),
              errno_text(removed));
  return false;
}

template <class Iterator>
std::size_t sweep(Iterator entries, std::string_view name, std::error_code& error) {
  std::size_t removed = 0;
  for (; entries != Iterator(); entries.increment(error)) {
    if (error) break;
    if (remove_if_leftover(*entries, name)) ++removed;
  }
  return removed;
}

}  // namespace

std::size_t remove_leftover_temporaries(const fs::path& folder, SweepDepth depth,
                                        std::string_view name) {
  constexpr auto options = fs::directory_options::skip_permission_denied;
  std::error_code error;
  std::size_t removed = 0;
  if (depth == SweepDepth::WithSubfolders) {
    fs::recursive_directory_iterator entries(folder, options, error);
    // The sweep reports into the same error, so a walk that fails halfway is logged below like a
    // folder that wouldn't open.
    if (!error) removed = sweep(std::move(entries), name, error);
  } else {
    fs::directory_iterator entries(folder, options, error);
    if (!error) removed = sweep(std::move(entries), name, error);
  }
  if (error && error != std::errc::no_such_file_or_directory)
    log::warn(kLogTarget, "could not look for left-over files in {}: {}", folder.string(),
              error.message());
  if (removed > 0)
    log::info(kLogTarget, "removed {} left-over temporary files from {}", removed,
              folder.string());
  return removed;
}

std::size_t remove_leftover_folders(const fs::path& parent, std::string_view prefix) {
  std::error_code error;
  fs::directory_iterator entries(parent, fs::directory_options::skip_permission_denied, error);
  std::size_t removed = 0;
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path path = entries->path();
    // With the prefix "tr", "tr-812-90417-1f" gives process 812 and start 90417; "tr-812-1f" has a
    // field too few and stays.
    const auto owner = folder_owner(path.filename().string(), prefix);
    if (!owner) continue;
    struct stat info {};
    // owner_still_runs answers false for another user's process, so without the user test here
    // such a folder would go on to removal. lstat keeps symbolic links out.
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
      continue;
    if (owner_still_runs(*owner)) continue;
    std::error_code remove_error;
    fs::remove_all(path, remove_error);
    if (remove_error)
      log::warn(kLogTarget, "could not remove the left-over folder {}: {}", path.string(),
                remove_error.message());
    else
      ++removed;
  }
  if (error && error != std::errc::no_such_file_or_directory)
    log::warn(kLogTarget, "could not look for left-over folders in {}: {}", parent.string(),
              error.message());
  if (removed > 0)
    log::info(kLogTarget, "removed {} left-over folders from {}", removed, parent.string());
  return removed;
}

}  // namespace tr
