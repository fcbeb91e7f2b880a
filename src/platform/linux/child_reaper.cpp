/*
 * Collects a child's exit status on a detached thread, calling waitpid again when a signal
 * interrupts it.
 */
#include "platform/linux/child_reaper.h"

#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

namespace tr::platform {

void reap_in_background(pid_t pid) {
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
  }
}

}  // namespace tr::platform
