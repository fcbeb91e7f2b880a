// Starting an application of the Send-to list from its launch path, and telling what a file the
// user picks as an application is. Any thread. Start failures are sentences carrying the
// operating system's message and error number ("No such file or directory (os error 2)").
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tr::platform {

// A started application: its process, the program files that are the application's own
// (the program it was started as), by which a window of an instance that was already running
// is known, and the startup notification id it was given.
struct LaunchedApp {
  int pid = 0;
  std::vector<std::filesystem::path> programs;
  // Unique to this start; an application that shows or activates a window for it, also in an
  // instance it handed the start over to, marks that window with it (_NET_STARTUP_ID).
  std::string startup_id = {};
};

// Starts the application without a shell and without waiting for it (a thread reaps it when it
// ends): a launcher file by its Exec line, with no files to open; any other file as a program
// with no arguments. Its environment is ours with DESKTOP_STARTUP_ID set to a new startup
// notification id, "<our program>-<our pid>-<host name>-_TIME<X server time in ms>", the time
// made larger than any earlier id's of this process so that no two starts share one; when the
// X server can't be asked, "<our program>-<our pid>-<host name>-<count of starts>".
Result<LaunchedApp> launch_app(const std::filesystem::path& launch_path);

// What a picked file is to the Send-to list.
enum class AppFileKind { Program, Launcher, NotAnApp };

// A launcher file (extension .desktop, any case) that describes an application that can start;
// else an executable regular file; else not an application.
AppFileKind app_file_kind(const std::filesystem::path& file);

// The display name a launcher file gives its application, when it gives one.
std::optional<std::string> launcher_display_name(const std::filesystem::path& file);

}  // namespace tr::platform
