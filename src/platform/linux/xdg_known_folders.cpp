/*
 * Finds the home and Pictures folders by trying sources in turn; one that is unset, empty or
 * relative gives way to the next.
 */
#include <glib.h>

#include <cstdlib>

#include "platform/known_folders.h"

namespace tr::platform {

Result<std::filesystem::path> home_folder() {
  const char* home = std::getenv("HOME");
  if (home && *home == '/') return std::filesystem::path(home);
  const char* fallback = g_get_home_dir();
  if (fallback && *fallback == '/') return std::filesystem::path(fallback);
  return fail("Couldn't find your home folder (HOME is not set).");
}

Result<std::filesystem::path> pictures_folder() {
  // The user directories file names Pictures in the user's language; GLib reads it.
  if (const char* pictures = g_get_user_special_dir(G_USER_DIRECTORY_PICTURES);
      pictures && *pictures == '/')
    return std::filesystem::path(pictures);
  // The last resort is a fixed English name, so home /home/ana gives /home/ana/Pictures, which may
  // not exist.
  auto home = home_folder();
  if (!home) return fail(home.error());
  return *home / "Pictures";
}

}  // namespace tr::platform
