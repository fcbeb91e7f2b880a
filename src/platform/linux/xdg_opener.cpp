#include "platform/opener.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "platform/linux/child_reaper.h"

extern char** environ;

namespace tr::platform {

namespace {

// Starts `xdg-open <target>` with the target as its one argument; reaps the child on a
// detached thread so it never lingers. Answers the reason when it could not start.
Status spawn_xdg_open(const std::string& target) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ);
  if (error != 0) return fail(std::error_code(error, std::generic_category()).message());
  reap_in_background(pid);
  return {};
}

}  // namespace

void open_in_file_manager(const std::filesystem::path& path) {
  // A relative name that starts with '-' would read as an option of the helper.
  const std::string target =
      path.is_relative() && !path.empty() && path.string()[0] == '-' ? "./" + path.string()
                                                                     : path.string();
  if (auto started = spawn_xdg_open(target); !started)
    log::error("tessarune_lib", "could not open {}: {}", path.string(), started.error());
}

Status open_uri(std::string_view uri) {
  if (!uri.empty() && uri.front() == '-')
    return fail(tr::format("could not open {}: not an address", uri));
  if (auto started = spawn_xdg_open(std::string(uri)); !started)
    return fail(tr::format("could not open {}: {}", uri, started.error()));
  return {};
}

}  // namespace tr::platform
