// The automatic paste after Send to: a watcher that waits for the started application to come
// to the front and then presses Ctrl+V in it. It pastes only into
// - a window the application marked with this start's startup id, the one it showed or
//   activated for the start, also when a starter script handed the start over to an instance
//   that was already running;
// - a window of the process that was started or of its descendants, also of those left behind
//   by a starter that has ended (they carry the start's id in their environment, or were seen
//   as its descendants before);
// - or, when the application handed over to an instance that was already running, a window of
//   a process that runs the application's own program (never a shell, interpreter or starter
//   that many applications share).
// Never into a window of ours; a window's title never decides. Paste decisions are pure; the
// watcher runs on the blocking pool and only logs.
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
  // processes started with this start's id (descendants whose parents have ended) with theirs,
  // and the programs they all run. Once the application's, a process stays so.
  void observe(const std::vector<platform::ProcessRecord>& processes);

  // The process is the application's: one of its processes, or one that runs one of its
  // programs. This process never is.
  bool owns(int pid, const std::vector<platform::ProcessRecord>& processes) const;

  // The startup id is this start's.
  bool started_as(const std::optional<std::string>& startup_id) const;

  int own_pid() const { return m_own_pid; }

 private:
  std::set<int> m_members;
  std::set<std::filesystem::path> m_programs;
  std::string m_startup_id;
  int m_own_pid;
};

// One poll: paste when the application's name has a letter or digit and the foreground window,
// not one of ours, carries this start's id or belongs to the application.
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
