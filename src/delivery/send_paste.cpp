/*
 * Polls process snapshots and the foreground window from a pool thread until the launched
 * application is in front, then sends the paste keys once. Each poll first feeds its snapshot to
 * AppProcesses, which grows a set of process ids and programs, and then judges the window against
 * that same snapshot. The order matters, because ownership rests on what has been observed so far.
 * The loop ends after one key press, whether or not it worked, on running out of time, or when the
 * stop token fires.
 */
#include "delivery/send_paste.h"

#include <chrono>
#include <filesystem>
#include <set>
#include <stop_token>
#include <string>
#include <thread>

#include "base/log.h"
#include "delivery/send_monogram.h"
#include "platform/key_synth.h"

namespace tr::delivery {

namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(120);
constexpr auto kBeforeKeys = std::chrono::milliseconds(250);
constexpr auto kGiveUpAfterSeconds = 5;  // whole seconds; polls stop from 6 s on
constexpr std::string_view kTarget = "tessarune_lib::paste";

// Interpreters, shells and starters run many applications: a process running one of them belongs
// to the application only as one of its own processes, never by its program.
bool names_one_app(const std::filesystem::path& program) {
  static const std::set<std::string> shared = {
      "sh",         "bash", "dash",   "zsh",  "fish",    "ksh",     "env",     "nohup",
      "setsid",     "perl", "ruby",   "node", "nodejs",  "java",    "mono",    "gjs",
      "flatpak",    "snap", "bwrap",  "gio",  "xdg-open", "dbus-launch",
      "x-terminal-emulator"};
  std::string name = program.filename().string();
  if (name.rfind("python", 0) == 0) return false;  // python, python3, python3.11 …
  return !shared.count(name);
}

const platform::ProcessRecord* find(const std::vector<platform::ProcessRecord>& processes,
                                    int pid) {
  for (const auto& process : processes)
    if (process.pid == pid) return &process;
  return nullptr;
}

void paste_into_app(const std::string& name, const platform::LaunchedApp& launched,
                    const std::stop_token& stop) {
  AppProcesses app(launched, platform::own_pid());
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    // The cast drops the fraction, so 5.9 s counts as 5 and still polls, while 6.0 s counts as 6
    // and exceeds the limit.
    const auto waited =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    if (waited.count() > kGiveUpAfterSeconds) {
      log::warn(kTarget, "{} didn't come to the front; not pasting", name);
      return;
    }
    const auto processes = platform::list_processes();
    app.observe(processes);
    if (should_paste(name, platform::read_foreground_window(), app, processes)) {
      std::this_thread::sleep_for(kBeforeKeys);
      if (auto pressed = platform::press_paste_keys(); !pressed) {
        log::warn(kTarget, "couldn't paste into {}: {}", name, pressed.error());
        return;
      }
      log::info(kTarget, "pasted into {}", name);
      return;
    }
    if (!shell::sleep_unless_stopped(stop, kPollEvery)) return;  // the program is ending
  }
}

}  // namespace

AppProcesses::AppProcesses(const platform::LaunchedApp& launched, int own_pid)
    : m_startup_id(launched.startup_id), m_own_pid(own_pid) {
  // The started process seeds the set, so its children are recognised by their parent id even when
  // no snapshot lists the process itself.
  m_members.insert(launched.pid);
  for (const auto& program : launched.programs)
    if (names_one_app(program)) m_programs.insert(program);
}

void AppProcesses::observe(const std::vector<platform::ProcessRecord>& processes) {
  // Repeat until no new descendant turns up: a snapshot lists children before their parents
  // as often as after.
  for (bool grew = true; grew;) {
    // With 10 a member and the snapshot listing 30 (parent 20) before 20 (parent 10), the first
    // pass adds 20, the second adds 30, and the third adds nothing and ends the loop.
    grew = false;
    for (const auto& process : processes) {
      if (process.pid == m_own_pid || m_members.count(process.pid)) continue;
      if (!m_members.count(process.parent) && !started_as(process.startup_id)) continue;
      m_members.insert(process.pid);
      grew = true;
    }
  }
  // Runs once membership has settled, so the programs of members found in the last pass are learnt
  // too. They stay in the set after their process has ended.
  for (const auto& process : processes)
    if (m_members.count(process.pid) && process.program && names_one_app(*process.program))
      m_programs.insert(*process.program);
}

bool AppProcesses::owns(int pid, const std::vector<platform::ProcessRecord>& processes) const {
  if (pid <= 0 || pid == m_own_pid) return false;
  // Membership needs only the id; the comparison by program below works only for a process listed
  // in the given snapshot.
  if (m_members.count(pid)) return true;
  const platform::ProcessRecord* process = find(processes, pid);
  return process && process->program && m_programs.count(*process->program);
}

bool AppProcesses::started_as(const std::optional<std::string>& startup_id) const {
  // Without the empty check, a start that has no id would match a window whose id is an empty
  // string. A missing id never equals a string.
  return !m_startup_id.empty() && startup_id == m_startup_id;
}

bool should_paste(const std::string& name, const std::optional<platform::ForegroundWindow>& window,
                  const AppProcesses& app, const std::vector<platform::ProcessRecord>& processes) {
  if (match_key(name).empty()) return false;  // never paste for a name without letters
  if (!window) return false;
  if (window->pid && *window->pid == app.own_pid()) return false;
  // Tested before ownership because it needs no process id: a window that reports none can still
  // be accepted by its startup id.
  if (app.started_as(window->startup_id)) return true;
  return window->pid && app.owns(*window->pid, processes);
}

void start_paste_watcher(shell::App& app, const std::string& name,
                         const platform::LaunchedApp& launched) {
  // The job holds its own copies of the name and the launch record, since it runs on after this
  // function has returned and the caller's references may be gone.
  if (!app.blocking().submit([name, launched, stop = app.stop_token()] {
        paste_into_app(name, launched, stop);
      }))
    log::warn(kTarget, "couldn't watch for {}: the program is ending", name);
}

}  // namespace tr::delivery
