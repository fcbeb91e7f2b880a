#include "base/process_folder.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>

#include "base/errno_text.h"
#include "base/file_helpers.h"
#include "base/text.h"

namespace tr {

namespace {

template <class Number>
std::optional<Number> whole_number(std::string_view text, int base = 10) {
  Number value{};
  if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The start time of this process, read once.
std::optional<std::uint64_t> own_start() {
  static const std::optional<std::uint64_t> start = process_start_ticks(::getpid());
  return start;
}

}  // namespace

std::optional<std::uint64_t> process_start_ticks(pid_t pid) {
  const auto stat = read_whole_file(format("/proc/{}/stat", pid));
  if (!stat) return std::nullopt;
  // "pid (name) state ppid …": the name may hold spaces and parentheses, so the fields are
  // counted from its last ")"; the start time is the 22nd field, the 20th after the name.
  const auto name_end = stat->rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(*stat).substr(name_end + 1);
  for (int field = 0; field < 20; ++field) {
    const auto begin = rest.find_first_not_of(' ');
    if (begin == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(begin);
    const auto end = rest.find(' ');
    const std::string_view value = rest.substr(0, end);
    if (field == 19) return whole_number<std::uint64_t>(value);
    if (end == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(end);
  }
  return std::nullopt;
}

Result<std::filesystem::path> make_process_folder(const std::filesystem::path& parent,
                                                  std::string_view prefix) {
  const auto start = own_start();
  if (!start) return fail("couldn't read when this process started");
  return make_private_folder(parent, format("{}-{}-{}", prefix, ::getpid(), *start));
}

std::optional<FolderOwner> folder_owner(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix ||
      name[prefix.size()] != '-')
    return std::nullopt;
  std::string_view rest = name.substr(prefix.size() + 1);
  std::string_view parts[3];
  for (int i = 0; i < 2; ++i) {
    const auto dash = rest.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    parts[i] = rest.substr(0, dash);
    rest.remove_prefix(dash + 1);
  }
  parts[2] = rest;
  const auto pid = whole_number<pid_t>(parts[0]);
  const auto start = whole_number<std::uint64_t>(parts[1]);
  if (!pid || *pid <= 0 || !start || !whole_number<std::uint64_t>(parts[2], 16))
    return std::nullopt;
  return FolderOwner{*pid, *start};
}

bool owner_still_runs(const FolderOwner& owner) {
  if (owner.pid <= 0) return false;
  // No such process, or one this user may not signal: another user's, so no copy of ours.
  if (::kill(owner.pid, 0) != 0) return errno != ESRCH && errno != EPERM;
  struct stat info {};
  if (::stat(format("/proc/{}", owner.pid).c_str(), &info) != 0) return errno != ENOENT;
  if (info.st_uid != ::geteuid()) return false;
  const auto start = process_start_ticks(owner.pid);
  if (!start) return true;  // it ran a moment ago and cannot be looked at
  // The same id and start: the very process that made the folder. Its name is not asked: a
  // copy installed under another name is still a copy, and its folder is still in use.
  return *start == owner.start;
}

}  // namespace tr
