// Processes from /proc: the parent from the field after the parenthesised command of
// /proc/<pid>/stat, the program from the link /proc/<pid>/exe.
#include <unistd.h>

#include <fstream>
#include <string>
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

bool all_digits(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::vector<ProcessRecord> list_processes() {
  std::vector<ProcessRecord> out;
  std::error_code error;
  fs::directory_iterator it("/proc", error);
  if (error) return out;
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    if (!all_digits(name)) continue;
    auto parent = parent_of(it->path());
    if (!parent) continue;
    ProcessRecord record;
    record.pid = std::stoi(name);
    record.parent = *parent;
    std::error_code link_error;
    fs::path program = fs::read_symlink(it->path() / "exe", link_error);
    if (!link_error && !program.empty()) record.program = std::move(program);
    out.push_back(std::move(record));
  }
  return out;
}

int own_pid() { return static_cast<int>(::getpid()); }

}  // namespace tr::platform
