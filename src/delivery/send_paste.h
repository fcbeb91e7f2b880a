// The automatic paste after Send to: a watcher that waits for the started application to come
// to the front and then presses Ctrl+V in it. It pastes only into a window of the process that
// was started or of its descendants, or, when the application handed over to an instance that
// was already running, of a process that runs the application's own program (never a shell,
// interpreter or starter that many applications share); a window's title
// never decides. Paste decisions are pure; the watcher runs on the blocking pool and only logs.
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/app_launcher.h"
#include "platform/foreground_window.h"
#include "platform/process_list.h"
#include "shell/app.h"

namespace tr::delivery {

// The processes and program files of one started application, learnt from process snapshots
// while it starts. One thread.
class AppProcesses {
 public:
  AppProcesses(const platform::LaunchedApp& launched, int own_pid);

  // The started process's descendants in the snapshot become the application's, and so do the
  // programs they run.
  void observe(const std::vector<platform::ProcessRecord>& processes);

  // The process is the application's: one of its processes, or one that runs one of its
  // programs. This process never is.
  bool owns(int pid, const std::vector<platform::ProcessRecord>& processes) const;

 private:
  std::set<int> m_members;
  std::set<std::filesystem::path> m_programs;
  int m_own_pid;
};

// One poll: paste when the application's name has a letter or digit and the foreground window
// belongs to the application.
bool should_paste(const std::string& name, const std::optional<platform::ForegroundWindow>& window,
                  const AppProcesses& app, const std::vector<platform::ProcessRecord>& processes);

// Starts the watcher for the application started as `launched`: it polls at once and then every
// 120 ms; once the window in front is the application's it waits 250 ms, presses Ctrl+V once and
// logs "pasted into {name}"; from 6 seconds on it gives up with the warning
// "{name} didn't come to the front; not pasting". It runs on the blocking pool and ends early
// when the program does.
void start_paste_watcher(shell::App& app, const std::string& name,
                         const platform::LaunchedApp& launched);

}  // namespace tr::delivery
