/*
 * Resolves the save folder, looking up Pictures only when no stored choice can be had.
 */
#include "settings/save_folder.h"

#include <optional>

#include "platform/known_folders.h"
#include "settings/prefs.h"

namespace tr::settings {

Result<std::filesystem::path> save_folder(shell::App& app) {
  if (auto prefs = app.state<settings::Prefs>()) {
    auto chosen = prefs->read([](const settings::Settings& s) { return s.save_dir; });
    // The first test catches a failed read, the second an unset folder.
    if (chosen && *chosen) return std::move(**chosen);
  }
  auto pictures = platform::pictures_folder();
  if (!pictures) return fail(pictures.error());
  return *pictures / "Tessarune";
}

}  // namespace tr::settings
