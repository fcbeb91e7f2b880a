// Processes from /proc: the parent from the field after the parenthesised command of
// /proc/<pid>/stat, the program from the link /proc/<pid>/exe, the startup id from the
// environment the process was started with, /proc/<pid>/environ (NUL-separated; a process
// that later changes its environment still shows the one it was given).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/process_list.h"

namespace tr::platform {

namespace fs = std::filesystem;

namespace {

std::optional<int> parent_of(const fs::path& folder) {
  std::ifstream in(folder / "stat");
  std::string text;
  if (!std::getline(in, text)) return std::nullopt;
  // The command may hold blanks and parentheses; the last ')' ends it.
  const auto close = text.rfind(')');
  if (close == std::string::npos || close + 4 > text.size()) return std::nullopt;
  std::size_t at = close + 2;  // the state letter
  at = text.find(' ', at);     // then the parent's id
  if (at == std::string::npos) return std::nullopt;
  try {
    return std::stoi(text.substr(at + 1));
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> startup_id_of(const fs::path& folder) {
  static constexpr std::string_view kKey = "DESKTOP_STARTUP_ID=";
  const int fd = ::open((folder / "environ").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;  // another user's process, or gone
  std::string text;
  char chunk[8192];
  for (;;) {
    const ssize_t got = ::read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
  }
  ::close(fd);
  // The first entry counts, as for getenv.
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\0', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view entry(text.data() + at, end - at);
    if (entry.starts_with(kKey)) {
      if (entry.size() == kKey.size()) return std::nullopt;
      return std::string(entry.substr(kKey.size()));
    }
    at = end + 1;
  }
  return std::nullopt;
}

bool all_digits(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::vector<ProcessRecord> list_processes_in(const fs::path& proc) {
  std::vector<ProcessRecord> out;
  std::error_code error;
  fs::directory_iterator it(proc, error);
  if (error) return out;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!all_digits(name) || name.size() > 9) continue;
    auto parent = parent_of(it->path());
    if (!parent) continue;
    ProcessRecord record;
    record.pid = std::stoi(name);
    record.parent = *parent;
    std::error_code link_error;
    fs::path program = fs::read_symlink(it->path() / "exe", link_error);
    if (!link_error && !program.empty()) record.program = std::move(program);
    record.startup_id = startup_id_of(it->path());
    out.push_back(std::move(record));
  }
  return out;
}

std::vector<ProcessRecord> list_processes() { return list_processes_in("/proc"); }

int own_pid() { return static_cast<int>(::getpid()); }

}  // namespace tr::platform
