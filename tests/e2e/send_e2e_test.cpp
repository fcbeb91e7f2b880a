// Send to with the real shell under Xvfb: the application is a small X client of our own,
// installed for the test as the desktop entry claude.desktop in a temporary XDG_DATA_HOME. Send
// starts it from the entry; with the automatic paste on it receives Ctrl+V once it has the focus
// and reads our PNG from the clipboard, while another program's window whose title holds the
// application's name receives nothing. An instance that hands over to a running one gets the
// paste in the running one's window, and so does the window a running instance shows or
// activates for a start that a starter script handed over to it, ten times in a row, each
// time in the window marked with that start's id; a window of a process that a starter script
// left behind gets it too. The picker of apps to add, driven with the keyboard, and the icons
// drawn from the icon theme.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "capture/clipboard.h"
#include "config/app_config.h"
#include "config/asset_table.h"
#include "delivery/send_commands.h"
#include "settings/prefs.h"
#include "settings/settings_file.h"
#include "shell/shell.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/main_thread_calls.h"
#include "support/png_decode.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kOnClipboard = "The screenshot is on the clipboard";

struct Lab {
  test::ScratchFolder scratch;
  fs::path applications = scratch.path() / "data" / "applications";
  fs::path decoy_program = scratch.path() / "decoy-app";  // another program than the app's

  Lab() {
    fs::create_directories(applications);
    fs::create_directories(scratch.path() / "shared" / "applications");
    // No application of this machine is seen, but the toolkit's pictures, file types and settings
    // are.
    for (const char* kept : {"mime", "icons", "glib-2.0", "themes"})
      fs::create_directory_symlink(fs::path("/usr/share") / kept, scratch.path() / "shared" / kept);
    setenv("XDG_DATA_HOME", (scratch.path() / "data").c_str(), 1);
    setenv("XDG_DATA_DIRS", (scratch.path() / "shared").c_str(), 1);
    fs::copy_file(SEND_FAKE_APP, decoy_program);
  }

  // claude.desktop starting the fake application with these arguments.
  void install_claude(const std::string& arguments) {
    test::write_text(applications / "claude.desktop",
                     "[Desktop Entry]\nType=Application\nName=Claude\nExec=" +
                         std::string(SEND_FAKE_APP) + " " + arguments + "\n");
  }
  // claude.desktop starting a script of the test's: a starter as web apps have.
  void install_claude_starter(const std::string& name, const std::string& script) {
    const fs::path starter = scratch.path() / name;
    test::write_text(starter, "#!/bin/sh\n" + script);
    ::chmod(starter.c_str(), 0755);
    test::write_text(applications / "claude.desktop",
                     "[Desktop Entry]\nType=Application\nName=Claude\nExec=" + starter.string() +
                         "\n");
  }
  fs::path record(const std::string& name) const { return scratch.path() / (name + ".log"); }
  std::vector<fs::path> pasted_once;  // records of applications that got their paste
};

bool has_line(const fs::path& record, const std::string& prefix) {
  const std::string text = test::read_text(record);
  return text.rfind(prefix, 0) == 0 || text.find("\n" + prefix) != std::string::npos;
}

// What follows `prefix` on each line of the record that begins with it.
std::vector<std::string> lines_after(const fs::path& record, const std::string& prefix) {
  std::vector<std::string> out;
  std::istringstream text(test::read_text(record));
  for (std::string line; std::getline(text, line);)
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  return out;
}

std::size_t count_lines(const fs::path& record, const std::string& prefix) {
  return lines_after(record, prefix).size();
}

// The process that wrote the record ("pid N").
int recorded_pid(const fs::path& record) {
  const auto pids = lines_after(record, "pid ");
  return pids.empty() ? 0 : std::atoi(pids.front().c_str());
}

// Ends the processes a record names ("pid N"); the test started them, or Send did.
void end_recorded(const fs::path& record) {
  const std::string text = test::read_text(record);
  for (std::size_t at = text.find("pid "); at != std::string::npos; at = text.find("pid ", at + 1))
    ::kill(std::atoi(text.c_str() + at + 4), SIGKILL);
}

RgbaImage sample_picture() {
  RgbaImage image;
  image.width = 29;
  image.height = 17;
  for (std::uint32_t y = 0; y < image.height; ++y)
    for (std::uint32_t x = 0; x < image.width; ++x)
      image.pixels.insert(image.pixels.end(),
                          {std::uint8_t(x * 8), std::uint8_t(y * 14), std::uint8_t(90 + x), 255});
  return image;
}

Result<shell::Answer> send(const shell::CommandTable& table, shell::App& app,
                           const std::string& id) {
  return test::call_on_main(table, app, "send_to_app", {{"id", id}}, "overlay");
}

void set_paste(const shell::CommandTable& table, shell::App& app, bool on) {
  auto answer = test::call_on_main(table, app, "set_send_paste", {{"enabled", on}}, "settings");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->json, on);
}

void pastes_into_the_started_app_and_never_into_a_window_named_like_it(
    Lab& lab, const shell::CommandTable& table, shell::App& app) {
  const auto picture = sample_picture();
  ASSERT_TRUE(capture::copy_image_to_clipboard(app, picture));
  set_paste(table, app, true);

  // Another program holds the focus with the application's name in its title.
  const fs::path decoy = lab.record("decoy");
  test::ChildProcess decoy_process({lab.decoy_program.string(), "--record", decoy.string(),
                                    "--title", "Claude - a chat about Claude"},
                                   {}, lab.scratch.path().string());
  ASSERT_TRUE(test::eventually([&] { return has_line(decoy, "focused"); }));

  // The application takes the focus a while after its window shows, so the watcher sees the
  // named window in front first.
  const fs::path started = lab.record("started");
  lab.install_claude("--record " + started.string() +
                     " --title \"Fake assistant\" --focus-delay-ms 700");
  auto answer = send(table, app, "claude");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->json.is_null());

  ASSERT_TRUE(test::eventually([&] { return has_line(started, "clipboard "); }, 20s))
      << test::read_text(started);
  EXPECT_TRUE(has_line(started, "key v 4")) << test::read_text(started);  // V with Control held
  EXPECT_TRUE(has_line(started, "key Control_L")) << test::read_text(started);
  auto png = test::decode_png(test::read_text(fs::path(started.string() + ".png")));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, picture.width);
  EXPECT_EQ(png->rgba, picture.pixels);
  EXPECT_FALSE(has_line(decoy, "key ")) << test::read_text(decoy);
  // Pressed once: by the time the second instance's scenario is done, no second V came.
  lab.pasted_once.push_back(started);
}

void an_instance_that_hands_over_gets_the_paste_in_the_running_window(
    Lab& lab, const shell::CommandTable& table, shell::App& app) {
  const fs::path decoy = lab.record("decoy-2");
  test::ChildProcess decoy_process(
      {lab.decoy_program.string(), "--record", decoy.string(), "--title", "Claude"}, {},
      lab.scratch.path().string());
  ASSERT_TRUE(test::eventually([&] { return has_line(decoy, "focused"); }));

  // The running instance is not ours: the test starts it, and it comes to the front when the
  // new instance, started by Send, asks it to and ends.
  const fs::path request = lab.scratch.path() / "hand-over";
  const fs::path running = lab.record("running");
  test::ChildProcess running_process({SEND_FAKE_APP, "--record", running.string(), "--title",
                                      "Fake assistant", "--focus-when", request.string()},
                                     {}, lab.scratch.path().string());
  lab.install_claude("--touch " + request.string());
  auto answer = send(table, app, "claude");
  ASSERT_TRUE(answer) << answer.error();

  ASSERT_TRUE(test::eventually([&] { return has_line(running, "clipboard "); }, 20s))
      << test::read_text(running);
  EXPECT_FALSE(has_line(decoy, "key ")) << test::read_text(decoy);
  for (const fs::path& record : lab.pasted_once) {
    const std::string text = test::read_text(record);
    EXPECT_EQ(text.find("key v "), text.rfind("key v ")) << text;
    end_recorded(record);
  }
}

// The id every start of this process carries: "<program>-<pid>-<host>-_TIME" and then the time.
std::string startup_id_prefix() {
  char host[HOST_NAME_MAX + 1] = {};
  ::gethostname(host, sizeof host - 1);
  return fs::read_symlink("/proc/self/exe").filename().string() + "-" +
         std::to_string(::getpid()) + "-" + host + "-_TIME";
}

void a_starter_that_hands_over_gets_each_paste_in_the_window_shown_for_it(
    Lab& lab, const shell::CommandTable& table, shell::App& app) {
  const fs::path decoy = lab.record("decoy-3");
  test::ChildProcess decoy_process(
      {lab.decoy_program.string(), "--record", decoy.string(), "--title", "Claude"}, {},
      lab.scratch.path().string());
  ASSERT_TRUE(test::eventually([&] { return has_line(decoy, "focused"); }));
  const int decoy_pid = recorded_pid(decoy);
  ASSERT_GT(decoy_pid, 0);

  // The instance the starter hands every start over to, as a browser that was already running:
  // the test starts it; it opens or activates a window a while after each request.
  const fs::path requests = lab.scratch.path() / "requests";
  ASSERT_EQ(::mkfifo(requests.c_str(), 0600), 0);
  const fs::path served = lab.record("served");
  test::ChildProcess server({SEND_FAKE_APP, "--record", served.string(), "--title",
                             "Fake assistant", "--serve", requests.string(), "--focus-delay-ms",
                             "400"},
                            {}, lab.scratch.path().string());
  ASSERT_TRUE(test::eventually([&] { return has_line(served, "serving"); }));
  lab.install_claude_starter("claude-web", "printf '%s\\n' \"$DESKTOP_STARTUP_ID\" > '" +
                                               requests.string() + "'\n");

  constexpr std::size_t kSends = 10;
  for (std::size_t sent = 0; sent < kSends; ++sent) {
    // Half of the starts find the decoy in front, the others the window of the start before.
    if (sent % 2 == 0) {
      const std::size_t focused = count_lines(decoy, "focused");
      ::kill(decoy_pid, SIGUSR1);
      ASSERT_TRUE(test::eventually([&] { return count_lines(decoy, "focused") > focused; }));
    }
    auto answer = send(table, app, "claude");
    ASSERT_TRUE(answer) << answer.error();
    ASSERT_TRUE(
        test::eventually([&] { return count_lines(served, "clipboard ") == sent + 1; }, 20s))
        << test::read_text(served);
  }

  // Every start had an id of its own, in the freedesktop form with a later time each.
  const auto ids = lines_after(served, "request ");
  ASSERT_EQ(ids.size(), kSends) << test::read_text(served);
  const std::string prefix = startup_id_prefix();
  unsigned long long last_time = 0;
  for (const auto& id : ids) {
    ASSERT_EQ(id.rfind(prefix, 0), 0u) << id << " vs " << prefix;
    const std::string time = id.substr(prefix.size());
    ASSERT_FALSE(time.empty()) << id;
    ASSERT_EQ(time.find_first_not_of("0123456789"), std::string::npos) << id;
    EXPECT_GT(std::stoull(time), last_time) << id;
    last_time = std::stoull(time);
  }
  // One paste for each start, in the window marked with its id; none in the decoy.
  auto pasted = lines_after(served, "key v 4 in ");  // V with Control held
  auto expected = ids;
  std::sort(pasted.begin(), pasted.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(pasted, expected) << test::read_text(served);
  for (const auto& got : lines_after(served, "clipboard "))
    EXPECT_NE(got.rfind("none", 0), 0u) << test::read_text(served);
  EXPECT_FALSE(has_line(decoy, "key ")) << test::read_text(decoy);
}

void a_window_of_a_process_a_starter_left_behind_gets_the_paste(Lab& lab,
                                                                const shell::CommandTable& table,
                                                                shell::App& app) {
  const fs::path decoy = lab.record("decoy-4");
  test::ChildProcess decoy_process(
      {lab.decoy_program.string(), "--record", decoy.string(), "--title", "Claude"}, {},
      lab.scratch.path().string());
  ASSERT_TRUE(test::eventually([&] { return has_line(decoy, "focused"); }));

  // The starter forks a child and ends at once; the child, handed to another parent, opens the
  // window a while later and takes the focus later still.
  const fs::path forked = lab.record("forked");
  lab.install_claude_starter("claude-fork", "( sleep 0.3; exec '" + std::string(SEND_FAKE_APP) +
                                                "' --record '" + forked.string() +
                                                "' --title 'Fake assistant' "
                                                "--focus-delay-ms 700 ) &\nexit 0\n");
  auto answer = send(table, app, "claude");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(test::eventually([&] { return has_line(forked, "clipboard "); }, 20s))
      << test::read_text(forked);
  EXPECT_EQ(count_lines(forked, "key v 4"), 1u) << test::read_text(forked);
  EXPECT_FALSE(has_line(decoy, "key ")) << test::read_text(decoy);
  end_recorded(forked);
}

void with_paste_off_the_app_starts_and_gets_no_keys(Lab& lab, const shell::CommandTable& table,
                                                    shell::App& app) {
  set_paste(table, app, false);
  const fs::path started = lab.record("no-paste");
  lab.install_claude("--record " + started.string());
  auto answer = send(table, app, "claude");
  ASSERT_TRUE(answer) << answer.error();
  ASSERT_TRUE(test::eventually([&] { return has_line(started, "focused"); }));
  // A watcher would have pasted well within this.
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(has_line(started, "key ")) << test::read_text(started);
  end_recorded(started);
}

void failures_say_the_screenshot_is_on_the_clipboard(Lab& lab, const shell::CommandTable& table,
                                                     shell::App& app) {
  auto unknown = send(table, app, "nope");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(),
            "nope isn't installed anymore. The screenshot is on the clipboard; paste it wherever "
            "you like.");

  auto missing = send(table, app, "codex");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().rfind("Codex isn't installed anymore.", 0), 0u) << missing.error();

  // A user-added "program" that cannot run.
  auto listed = send(table, app, "custom-1");
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(),
            "Couldn't open Notes (Permission denied (os error 13)). The screenshot is on the "
            "clipboard; open Notes and paste.");
  EXPECT_NE(listed.error().find(kOnClipboard), std::string::npos);

  // An entry whose Exec line is broken names the fault.
  lab.install_claude("\"--unclosed");
  auto broken = send(table, app, "claude");
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().find("Couldn't open Claude ("), std::string::npos) << broken.error();
  EXPECT_NE(broken.error().find("never closed"), std::string::npos) << broken.error();
}

// Asks add_send_app on a thread of its own, as the page's task does, while the test drives the
// picker with the keyboard. The thread is left to end by itself: should the picker never
// answer, the program's exit ends the command.
std::shared_future<Result<shell::Answer>> ask_to_add(const shell::CommandTable& table,
                                                     shell::App& app) {
  auto answer = std::make_shared<std::promise<Result<shell::Answer>>>();
  auto future = answer->get_future().share();
  std::thread([&table, &app, answer] {
    answer->set_value(
        test::call_on_main(table, app, "add_send_app", shell::Json::object(), "settings"));
  }).detach();
  return future;
}

// Gives the picker the keys, again until it answers: a picker that has only just appeared
// may not take keys yet.
bool keys_answer_the_picker(const std::shared_future<Result<shell::Answer>>& answer,
                            const std::vector<std::vector<std::string>>& keys) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    test::run_tool({"timeout", "10", "xdotool", "search", "--onlyvisible", "--name",
                    "^Add an app to Send to$", "windowfocus"});
    for (auto step : keys) {
      step.insert(step.begin(), {"timeout", "20", "xdotool"});
      test::run_tool(step);
    }
    if (answer.wait_for(3s) == std::future_status::ready) return true;
  }
  return false;
}

void the_picker_adds_an_app_or_changes_nothing_when_cancelled(Lab& lab,
                                                              const shell::CommandTable& table,
                                                              shell::App& app) {
  const fs::path launcher = lab.scratch.path() / "picked" / "notes-app.desktop";
  fs::create_directories(launcher.parent_path());
  test::write_text(launcher,
                   "[Desktop Entry]\nType=Application\nName=Quick Notes\nExec=/bin/true\n");
  auto picker_is_open = [] {
    return test::run_tool(
               {"xdotool", "search", "--onlyvisible", "--name", "^Add an app to Send to$"}) == 0;
  };

  auto cancelled = ask_to_add(table, app);
  ASSERT_TRUE(test::eventually(picker_is_open));
  if (const char* shot = std::getenv("SEND_E2E_SCREENSHOT"))
    test::run_tool({"import", "-window", "root", shot});
  ASSERT_TRUE(keys_answer_the_picker(cancelled, {{"key", "Escape"}}));
  auto none = cancelled.get();
  ASSERT_TRUE(none) << none.error();
  EXPECT_TRUE(none->json.is_null());

  auto picked = ask_to_add(table, app);
  ASSERT_TRUE(test::eventually(picker_is_open));
  // The location field takes the whole path.
  ASSERT_TRUE(keys_answer_the_picker(picked, {{"key", "ctrl+l"},
                                              {"key", "ctrl+a"},
                                              {"type", "--delay", "10", launcher.string()},
                                              {"sleep", "0.3"},
                                              {"key", "Return"}}));
  auto list = picked.get();
  ASSERT_TRUE(list) << list.error();
  const std::string text = list->json_text;
  EXPECT_NE(
      text.find(
          R"({"id":"custom-2","name":"Quick Notes","monogram":"Q","installed":true,"hidden":false,"custom":true})"),
      std::string::npos)
      << text;
}

void icons_come_from_the_icon_theme_and_are_kept(Lab& lab, const shell::CommandTable& table,
                                                 shell::App& app) {
  // A program without a theme icon of its own name shows the theme's program icon.
  auto icon = test::call_on_main(table, app, "app_icon", {{"id", "custom-1"}}, "overlay");
  ASSERT_TRUE(icon) << icon.error();
  ASSERT_TRUE(icon->is_bytes);
  auto png = test::decode_png(icon->bytes.data(), icon->bytes.size());
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 64u);
  EXPECT_EQ(png->height, 64u);
  bool drawn = false;
  for (std::size_t i = 3; i < png->rgba.size(); i += 4) drawn = drawn || png->rgba[i] != 0;
  EXPECT_TRUE(drawn);
  const fs::path icons = lab.scratch.path() / "icons";
  ASSERT_EQ(std::distance(fs::directory_iterator(icons), fs::directory_iterator()), 1);
  EXPECT_EQ(test::read_text(fs::directory_iterator(icons)->path()),
            std::string(icon->bytes.begin(), icon->bytes.end()));
}

TEST(SendE2E, StartsTheAppFromItsDesktopEntryAndPastesOnlyIntoIt) {
  Lab lab;
  const fs::path not_a_program = lab.scratch.path() / "notes.txt";
  test::write_text(not_a_program, "just text");

  settings::Settings stored;
  settings::SendEntry notes;
  notes.id = "custom-1";
  notes.name = "Notes";
  notes.path = not_a_program;
  stored.send_apps = {notes};
  const fs::path settings_file = lab.scratch.path() / "settings.json";
  ASSERT_TRUE(settings::save_settings_file(settings_file, stored));

  shell::CommandTable table;
  register_send_commands(table);
  table.freeze();
  auto made = shell::create_app(test::page_shell_config(table));
  ASSERT_TRUE(made) << made.error();
  shell::App& app = **made;
  test::keep_loop_without_windows(app);
  app.manage(std::make_shared<settings::Prefs>(settings_file, stored));

  test::run_scenario(app, [&] {
    pastes_into_the_started_app_and_never_into_a_window_named_like_it(lab, table, app);
    an_instance_that_hands_over_gets_the_paste_in_the_running_window(lab, table, app);
    a_starter_that_hands_over_gets_each_paste_in_the_window_shown_for_it(lab, table, app);
    a_window_of_a_process_a_starter_left_behind_gets_the_paste(lab, table, app);
    with_paste_off_the_app_starts_and_gets_no_keys(lab, table, app);
    failures_say_the_screenshot_is_on_the_clipboard(lab, table, app);
    the_picker_adds_an_app_or_changes_nothing_when_cancelled(lab, table, app);
    icons_come_from_the_icon_theme_and_are_kept(lab, table, app);
  });
}

}  // namespace
}  // namespace tr::delivery
