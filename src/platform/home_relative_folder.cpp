/*
 * Rewrites a path against the home folder by its text alone, so symbolic links are not resolved.
 */
#include "platform/home_relative_folder.h"

#include "platform/known_folders.h"

namespace tr::platform {

std::string home_relative_folder(const std::filesystem::path& folder) {
  auto home = platform::home_folder();
  if (!home) return folder.string();
  const auto relative = folder.lexically_normal().lexically_relative(home->lexically_normal());
  // From /home/a, the folder /home/b gives ../b and stays whole.
  if (relative.empty() || *relative.begin() == "..") return folder.string();
  if (relative == ".") return "~";
  return "~/" + relative.string();
}

}  // namespace tr::platform
