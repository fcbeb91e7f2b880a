// Tessarune: the process entry.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  const int code = tr::app::run_program(args);
  if (code == tr::app::kRestartExitCode) {
    // Start the same executable again in this process; every descriptor we hold is
    // close-on-exec, so the new image begins as a fresh start.
    ::execv("/proc/self/exe", argv);
    std::perror("tessarune: restart failed");
    return 1;
  }
  return code;
}
