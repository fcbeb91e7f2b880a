// The overlay's save commands, `save_region` and `save_rgba`: both answer once the picture has
// been handed to the background save. Registered once while the command table is built; the
// commands run on the async workers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/rgba_image.h"
#include "settings/settings.h"
#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::delivery {

// Options a save command hands on; each absent one is taken from the settings.
struct SaveOptions {
  std::optional<settings::SaveFormat> format;
  std::optional<settings::Compression> compression;
  std::optional<std::uint32_t> max_size_kb;  // 0: no limit
};

// The common path of both commands: the save folder, the picture at 1x when the settings ask,
// the options resolved against the settings, then the background save. Fails with the save
// folder's sentence (the toast's capture is not changed then).
Status save_region_image(shell::App& app, const std::string& label, RgbaImage image,
                         const SaveOptions& options);

// Adds `save_region`, `save_rgba`, `save_last` and `reveal_saved`.
void register_save_commands(shell::CommandTable& table);

}  // namespace tr::delivery
