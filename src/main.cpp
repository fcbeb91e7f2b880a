// Tessarune: the process entry.
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/program.h"

namespace {

// Screen frames are large (31.6 MiB at 3840x2160) and come and go with each capture. glibc
// raises its mmap threshold after each large block freed, up to 32 MiB, so that frames end up
// in the heaps of whichever threads touched them and stay there; a fixed threshold keeps every
// large block in its own mapping, returned to the system when freed. Fewer heaps than glibc's
// eight per core keep what small blocks leave behind in few places.
void tune_allocator() {
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_ARENA_MAX, 4);
}

// The web engine opens a GL display in each of its processes. With no GPU, Mesa's software
// rasterizer starts a thread per core for it in each, idle nearly always: the few pages drawn
// through it (the capture window's) show as fast drawn on the calling thread. The setting
// reaches the engine's processes through the environment; one set by the user stands.
void limit_software_gl_threads() { setenv("LP_NUM_THREADS", "0", 0); }

}  // namespace

int main(int argc, char** argv) {
  tune_allocator();
  limit_software_gl_threads();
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
