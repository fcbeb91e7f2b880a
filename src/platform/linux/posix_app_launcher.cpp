// Starting applications with posix_spawn and an argument vector, never through a shell. The
// child gets a session of its own, the default signal handling and no standard input, so it
// lives on whatever happens to us.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/errno_text.h"
#include "base/text.h"
#include "platform/app_launcher.h"
#include "platform/linux/xdg_desktop_entry.h"

extern char** environ;

namespace tr::platform {

namespace fs = std::filesystem;

namespace {

bool has_launcher_extension(const fs::path& file) {
  std::string extension = file.extension().string();
  for (auto& c : extension)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return extension == ".desktop";
}

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&m_attr);
    posix_spawn_file_actions_init(&m_actions);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&m_attr);
    posix_spawn_file_actions_destroy(&m_actions);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  posix_spawnattr_t* attr() { return &m_attr; }
  posix_spawn_file_actions_t* actions() { return &m_actions; }

 private:
  posix_spawnattr_t m_attr;
  posix_spawn_file_actions_t m_actions;
};

// Starts argv[0] (searched on PATH when it has no slash) in `work_dir` when one is given.
Result<int> spawn_detached(const std::vector<std::string>& args,
                           const std::optional<std::string>& work_dir) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  SpawnSetup setup;
  sigset_t none;
  sigemptyset(&none);
  sigset_t all;
  sigfillset(&all);
  posix_spawnattr_setsigmask(setup.attr(), &none);
  posix_spawnattr_setsigdefault(setup.attr(), &all);
  posix_spawnattr_setflags(setup.attr(),
                           POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  posix_spawn_file_actions_addopen(setup.actions(), 0, "/dev/null", O_RDONLY, 0);
  if (work_dir) posix_spawn_file_actions_addchdir_np(setup.actions(), work_dir->c_str());

  pid_t pid = 0;
  const int error =
      args.front().find('/') == std::string::npos
          ? posix_spawnp(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), environ)
          : posix_spawn(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), environ);
  if (error != 0) return fail(os_error_text(error));
  try {
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No reaper thread: the ended child stays a zombie until we exit; nothing else breaks.
  }
  return static_cast<int>(pid);
}

}  // namespace

Result<LaunchedApp> launch_app(const fs::path& launch_path) {
  std::vector<std::string> argv;
  std::optional<std::string> work_dir;
  if (has_launcher_extension(launch_path)) {
    auto entry = read_desktop_entry(launch_path);
    if (!entry) return fail(std::move(entry.error()));
    if (!is_launchable(*entry)) return fail("the desktop entry describes no application to start");
    auto args = exec_arguments(*entry, launch_path);
    if (!args) return fail(std::move(args.error()));
    argv = std::move(*args);
    work_dir = entry->work_dir;
    // A program for the terminal runs in the desktop's terminal emulator.
    if (entry->terminal) argv.insert(argv.begin(), {"x-terminal-emulator", "-e"});
  } else {
    argv.push_back(launch_path.is_absolute() ? launch_path.string()
                                             : (fs::path(".") / launch_path).string());
  }

  LaunchedApp launched;
  if (auto program = find_program(argv.front())) {
    std::error_code error;
    auto real = fs::canonical(*program, error);
    launched.programs.push_back(error ? *program : real);
  }
  auto pid = spawn_detached(argv, work_dir);
  if (!pid) return fail(std::move(pid.error()));
  launched.pid = *pid;
  return launched;
}

AppFileKind app_file_kind(const fs::path& file) {
  if (has_launcher_extension(file)) {
    auto entry = read_desktop_entry(file);
    return entry && is_launchable(*entry) ? AppFileKind::Launcher : AppFileKind::NotAnApp;
  }
  return find_program(file.is_absolute() ? file.string() : (fs::path(".") / file).string())
             ? AppFileKind::Program
             : AppFileKind::NotAnApp;
}

std::optional<std::string> launcher_display_name(const fs::path& file) {
  if (!has_launcher_extension(file)) return std::nullopt;
  auto entry = read_desktop_entry(file);
  if (!entry || entry->name.empty()) return std::nullopt;
  return entry->name;
}

}  // namespace tr::platform
