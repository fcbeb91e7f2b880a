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

constexpr const char* kOurStart = "tessarune-100-box-_TIME5000";
constexpr const char* kEarlierStart = "tessarune-100-box-_TIME4000";

TEST(SendPaste, ProcessesOfTheStartAreTheAppsAlsoAfterTheStarterEnded) {
  // The starter (500) forks 501 and ends; 501 forks 502. The first snapshot sees only the
  // starter, the second only what is left, handed to init: the forked ones carry the start's
  // id in their environment; 503, started by 502 after it cleared its environment, by its
  // parent. 600 runs from an earlier start, 601 from no start, 602 is a child of a process
  // of the earlier start.
  platform::LaunchedApp launched{500, {"/opt/fake/claude-web"}, kOurStart};
  AppProcesses app(launched, kUs);
  app.observe({{kUs, 1, "/usr/bin/tessarune"}, {500, kUs, "/usr/bin/dash", kOurStart}});
  const std::vector<ProcessRecord> later = {
      {kUs, 1, "/usr/bin/tessarune"},
      {501, 1, "/usr/bin/dash", kOurStart},
      {502, 501, "/opt/fake/fake-app", kOurStart},
      {503, 502, "/opt/fake/fake-helper"},
      {600, 1, "/usr/lib/chromium/chromium", kEarlierStart},
      {601, 1, "/usr/bin/other"},
      {602, 600, "/usr/bin/other-helper"},
      {603, 1, "/opt/fake/fake-app"},  // the app's program, learnt from 502
  };
  app.observe(later);
  const struct {
    int pid;
    bool owned;
  } cases[] = {{500, true},  {501, true},  {502, true},  {503, true},  {603, true},
               {600, false}, {601, false}, {602, false}, {kUs, false}, {4242, false}};
  for (const auto& c : cases) EXPECT_EQ(app.owns(c.pid, later), c.owned) << c.pid;

  // A start without an id makes no process the app's by an empty one.
  AppProcesses without_id(platform::LaunchedApp{700, {}, ""}, kUs);
  const std::vector<ProcessRecord> empty_ids = {{701, 1, "/usr/bin/x", ""}, {702, 1, "/usr/bin/y"}};
  without_id.observe(empty_ids);
  EXPECT_FALSE(without_id.owns(701, empty_ids));
  EXPECT_FALSE(without_id.owns(702, empty_ids));
}

TEST(SendPaste, AWindowMarkedWithTheStartsIdIsChosenAndNoOtherProcesssWindowIs) {
  // The starter (500) handed the start over to a browser that was already running (700) and
  // ended; 800 is another program's window.
  platform::LaunchedApp launched{500, {"/opt/fake/claude-web"}, kOurStart};
  AppProcesses app(launched, kUs);
  const std::vector<ProcessRecord> processes = {
      {kUs, 1, "/usr/bin/tessarune"},
      {700, 1, "/usr/lib/chromium/chromium"},
      {800, 1, "/usr/bin/decoy"},
  };
  app.observe({{500, kUs, "/usr/bin/dash", kOurStart}});
  app.observe(processes);

  const struct {
    ForegroundWindow window;
    bool paste;
  } cases[] = {
      {{700, "Claude", kOurStart}, true},                   // shown or activated for this start
      {{std::nullopt, "Claude", kOurStart}, true},          // marked, naming no process
      {{700, "Claude", std::nullopt}, false},               // the browser's other windows
      {{700, "Claude", kEarlierStart}, false},              // shown for an earlier start
      {{700, "Claude", std::string(kOurStart) + "0"}, false},  // only the whole id counts
      {{800, "Claude - a chat", std::nullopt}, false},
      {{800, "Claude", kEarlierStart}, false},
      {{kUs, "Tessarune", kOurStart}, false},               // ours never
      {{std::nullopt, "Claude", std::nullopt}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(should_paste("Claude", c.window, app, processes), c.paste)
        << (c.window.pid ? *c.window.pid : -1) << " " << c.window.startup_id.value_or("-");
  EXPECT_FALSE(should_paste("++", ForegroundWindow{700, "Claude", kOurStart}, app, processes));

  // Without an id of its own, a start takes no window for an empty mark.
  AppProcesses without_id(platform::LaunchedApp{500, {}, ""}, kUs);
  EXPECT_FALSE(
      should_paste("Claude", ForegroundWindow{700, "Claude", ""}, without_id, processes));
}

}  // namespace
}  // namespace tr::delivery
