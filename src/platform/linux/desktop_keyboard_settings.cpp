// Starting the desktop's keyboard settings: the program is looked up on PATH and started with an
// argument vector (posix_spawn), and reaped by a detached thread.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "platform/linux/child_reaper.h"
#include "platform/keyboard_settings.h"

// Asks keyboard_settings_command for a command that suits the current desktop, passing
// on_search_path as its test for installed programs, then spawns the result and returns without
// waiting for it to finish. Finding no command and failing to start one give separate errors; once
// the child has started, the answer is success, whatever the child does later.
extern char** environ;

namespace tr::platform {

namespace {

// Tries the folders in order and skips empty entries: "/usr/bin::/bin" tests /usr/bin, then /bin.
bool on_search_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string_view list = path ? path : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const std::size_t colon = list.find(':');
    const std::string_view folder = list.substr(0, colon);
    if (!folder.empty()) {
      const std::string candidate = std::string(folder) + "/" + program;
      struct stat info{};
      // Folders usually carry the execute bit too, so access alone would accept one; stat follows
      // links, so a link to a program counts.
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return true;
    }
    // Must come before remove_prefix: npos + 1 wraps to 0, and the last folder would be tried
    // forever.
    if (colon == std::string_view::npos) return false;
    list.remove_prefix(colon + 1);
  }
}

}  // namespace

Status open_keyboard_settings() {
  const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
  auto command = keyboard_settings_command(desktop ? desktop : "", on_search_path);
  if (!command) return fail(kNoKeyboardSettings);
  std::vector<char*> argv;
  for (auto& part : *command) argv.push_back(part.data());
  // posix_spawnp reads up to this null; the other pointers lead into command's strings, which must
  // outlive the call.
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv.front(), nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    log::warn("tessarune_lib", "{} could not be started: {}", command->front(),
              std::error_code(error, std::generic_category()).message());
    return fail(kKeyboardSettingsNotStarted);
  }
  reap_in_background(pid);
  return {};
}

}  // namespace tr::platform
