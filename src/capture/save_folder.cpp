/*
 * Appends "Tessarune" to the Pictures folder's path, without creating the folder.
 */
#include "capture/save_folder.h"

#include "platform/known_folders.h"

namespace tr::capture {

Result<std::filesystem::path> save_folder(shell::App&) {
  auto pictures = platform::pictures_folder();
  if (!pictures) return fail(pictures.error());
  return *pictures / "Tessarune";
}

}  // namespace tr::capture
