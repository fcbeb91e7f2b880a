#include "delivery/send_paste.h"

#include <gtest/gtest.h>

namespace tr::delivery {
namespace {

using platform::ForegroundWindow;
using platform::ProcessRecord;

constexpr int kUs = 100;  // this program

// A desktop: our process, a shell, the started application (500) with a helper it forks (501)
// and a grandchild left to init (502, parent 1), a browser (700), an instance of the
// application's program that was running before (800), and a window of the decoy (900).
std::vector<ProcessRecord> desktop() {
  return {
      {kUs, 1, "/usr/bin/tessarune"},   {400, 1, "/bin/bash"},
      {500, kUs, "/opt/fake/fake-app"}, {501, 500, "/opt/fake/helper"},
      {503, 501, std::nullopt},         {700, 1, "/usr/lib/chromium/chromium"},
      {800, 1, "/opt/fake/fake-app"},   {900, 1, "/usr/bin/decoy"},
  };
}

std::optional<ForegroundWindow> window_of(int pid, std::string title = "Fake app") {
  return ForegroundWindow{pid, std::move(title)};
}

TEST(SendPaste, PastesOnlyIntoWindowsOfTheStartedAppOrItsProgram) {
  platform::LaunchedApp launched{500, {"/usr/local/bin/fake-app-wrapper"}};
  AppProcesses app(launched, kUs);
  const auto processes = desktop();
  app.observe(processes);

  struct Case {
    std::optional<ForegroundWindow> window;
    bool paste;
  };
  const Case cases[] = {
      {window_of(500), true},  // the started process
      {window_of(501), true},  // its child
      {window_of(503), true},  // its grandchild, whose program is unknown
      {window_of(800), true},  // an instance running the program it ran
      {window_of(900, "Claude - a chat about Claude"), false},  // a title never decides
      {window_of(700, "Fake app"), false},                      // a browser tab named like it
      {window_of(kUs), false},                                  // our own windows never
      {window_of(4242), false},                                 // a process that is gone
      {ForegroundWindow{std::nullopt, "Fake app"}, false},      // a window naming no process
      {std::nullopt, false},                                    // no window in front
  };
  for (const auto& c : cases)
    EXPECT_EQ(should_paste("Fake App", c.window, app, processes), c.paste)
        << (c.window && c.window->pid ? *c.window->pid : -1);
  // A name without letters or digits is never pasted into.
  EXPECT_FALSE(should_paste("++", window_of(500), app, processes));
}

TEST(SendPaste, DescendantsSeenOnceStayTheAppsAfterTheyAreReparented) {
  platform::LaunchedApp launched{500, {}};
  AppProcesses app(launched, kUs);
  app.observe({{500, kUs, "/usr/bin/env"}, {501, 500, "/opt/fake/fake-app"}});
  // The starter ends and its child is handed to init; a later process runs the same program.
  const std::vector<ProcessRecord> later = {
      {501, 1, "/opt/fake/fake-app"}, {600, 1, "/opt/fake/fake-app"}, {601, 1, "/usr/bin/other"}};
  app.observe(later);
  EXPECT_TRUE(app.owns(501, later));
  EXPECT_TRUE(app.owns(600, later));
  EXPECT_FALSE(app.owns(601, later));
}

TEST(SendPaste, ShellsAndInterpretersNeverMakeAnotherProcessTheApps) {
  // Started as `env python3 /opt/fake/app.py` through a shell: only the started tree counts.
  platform::LaunchedApp launched{500, {"/usr/bin/env"}};
  AppProcesses app(launched, kUs);
  const std::vector<ProcessRecord> processes = {
      {500, kUs, "/usr/bin/dash"},         {501, 500, "/usr/bin/python3.11"},
      {502, 501, "/opt/fake/fake-helper"}, {600, 1, "/usr/bin/python3.11"},
      {601, 1, "/usr/bin/env"},            {602, 1, "/usr/bin/dash"},
      {603, 1, "/opt/fake/fake-helper"}};
  app.observe(processes);
  for (int pid : {500, 501, 502, 603}) EXPECT_TRUE(app.owns(pid, processes)) << pid;
  for (int pid : {600, 601, 602}) EXPECT_FALSE(app.owns(pid, processes)) << pid;
}

}  // namespace
}  // namespace tr::delivery
