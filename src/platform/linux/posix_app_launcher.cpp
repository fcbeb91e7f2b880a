// Starting applications with posix_spawn and an argument vector, never through a shell. The
// child gets a session of its own, the default signal handling, no standard input and a
// startup notification id of its own, so it lives on whatever happens to us and the windows it
// shows for this start can be told apart.
// Our headers first: Xlib's Status macro must not rename tr::Status.
#include "base/errno_text.h"
#include "base/text.h"
#include "platform/app_launcher.h"
#include "platform/linux/child_reaper.h"
#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_error_trap.h"
#include "platform/linux/xdg_desktop_entry.h"

#include <X11/Xatom.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>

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

// The X server's time now, in ms: a change of a property of a window of our own comes back as
// a notice that carries it. Nothing when there is no display or it doesn't answer within a
// second.
std::optional<std::uint32_t> x_server_time() {
  auto connection = open_x_display();
  if (!connection) return std::nullopt;
  Display* display = connection->get();
  X11ErrorTrap trap(display);
  const ::Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(display, window, PropertyChangeMask);
  const Atom stamp = XInternAtom(display, "_TESSARUNE_TIME_STAMP", False);
  static const unsigned char kNothing[1] = {0};
  XChangeProperty(display, window, stamp, XA_STRING, 8, PropModeAppend, kNothing, 0);
  XFlush(display);
  std::optional<std::uint32_t> time;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  for (;;) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, window, PropertyNotify, &event)) {
      time = static_cast<std::uint32_t>(event.xproperty.time);
      break;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd readable{ConnectionNumber(display), POLLIN, 0};
    ::poll(&readable, 1, static_cast<int>(left.count()));
  }
  XDestroyWindow(display, window);
  return time;
}

// Keeps letters, digits and a few marks, so that the id reads as one word anywhere.
std::string id_word(std::string_view text, std::string_view fallback) {
  std::string out;
  for (const char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '_' || c == '-' || c == '+';
    out += plain ? c : '_';
  }
  return out.empty() ? std::string(fallback) : out;
}

std::string own_program_name() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return id_word(error ? std::string() : self.filename().string(), "tessarune");
}

std::string host_name() {
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "localhost";
  return id_word(name, "localhost");
}

// A startup notification id no other start of ours has: its time is the server's, but later
// than the one before unless the server's clock has gone back by far more than a start takes
// (a new server, or its 32-bit time wrapped). Without the server's time it has none but a count:
// a made-up time would tell the window manager that the start is older than the window in front
// and keep the application's window behind it.
std::string new_startup_id() {
  static std::mutex lock;
  static std::optional<std::uint32_t> last;
  static std::uint64_t starts = 0;
  static const std::string program = own_program_name();
  static const std::string host = host_name();
  const auto time = x_server_time();
  std::lock_guard guard(lock);
  const std::string stem = program + "-" + std::to_string(::getpid()) + "-" + host + "-";
  ++starts;
  if (!time) return stem + std::to_string(starts);
  std::uint32_t stamp = *time;
  constexpr std::uint32_t kFarBack = 60'000;
  if (last && static_cast<std::uint32_t>(*last - stamp) < kFarBack) stamp = *last + 1;
  last = stamp;
  return stem + "_TIME" + std::to_string(stamp);
}

// Our environment with DESKTOP_STARTUP_ID replaced by `startup_id`.
std::vector<std::string> launch_environment(const std::string& startup_id) {
  static constexpr std::string_view kKey = "DESKTOP_STARTUP_ID=";
  std::vector<std::string> out;
  for (char** entry = environ; entry && *entry; ++entry)
    if (!std::string_view(*entry).starts_with(kKey)) out.emplace_back(*entry);
  out.push_back(std::string(kKey) + startup_id);
  return out;
}

// Starts argv[0] (searched on PATH when it has no slash) in `work_dir` when one is given, with
// the environment `env`.
Result<int> spawn_detached(const std::vector<std::string>& args,
                           const std::optional<std::string>& work_dir,
                           const std::vector<std::string>& env) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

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
          ? posix_spawnp(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), envp.data())
          : posix_spawn(&pid, argv[0], setup.actions(), setup.attr(), argv.data(), envp.data());
  if (error != 0) return fail(os_error_text(error));
  reap_in_background(pid);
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
  launched.startup_id = new_startup_id();
  auto pid = spawn_detached(argv, work_dir, launch_environment(launched.startup_id));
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
