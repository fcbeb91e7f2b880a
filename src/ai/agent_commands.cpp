/*
 * Answers a page command with the path of the running program, trying the AppImage variable, then
 * the kernel's link to the executable, then a bare name.
 */
#include "ai/agent_commands.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace tr::ai {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Json;
using shell::Runs;

Result<Answer> agent_program(App&, Invoke&) {
  // Inside an AppImage the executable link points into a temporary mount, so the image's own path
  // has to win.
  if (const char* image = std::getenv("APPIMAGE")) return Answer::of(Json(std::string(image)));
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return Answer::of(Json("tessarune"));
  return Answer::of(Json(self.string()));
}

}  // namespace

void register_agent_commands(shell::CommandTable& table) {
  table.add("agent_program", Runs::Main, agent_program);
}

}  // namespace tr::ai
