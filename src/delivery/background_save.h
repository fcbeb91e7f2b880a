// Handing a picture to the blocking pool, which saves it for the toast, and telling the toast
// how that went. spawn_background_save may be called from any thread but the main one's loop
// work is never waited for; failures reach the user only through the toast's events.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/rgba_image.h"
#include "delivery/toast_info.h"
#include "settings/settings.h"
#include "shell/app.h"

namespace tr::delivery {

// What one background save needs; owned by its thread until it ends.
struct SaveJob {
  std::shared_ptr<const RgbaImage> image;
  std::filesystem::path folder;
  settings::SaveFormat format = settings::SaveFormat::Png;
  settings::Compression compression = settings::Compression::Medium;
  float scale = 1.0f;
  std::optional<std::uint64_t> limit;
  std::uint64_t generation = 0;  // the toast generation the job belongs to
};

// Makes the picture the toast's capture, marks the save as running and starts its thread; the
// caller does not wait. When no thread can be started the save runs on the calling thread.
void spawn_background_save(shell::App& app, std::shared_ptr<const RgbaImage> image,
                           std::filesystem::path folder, settings::SaveFormat format,
                           settings::Compression compression, float scale,
                           std::optional<std::uint64_t> limit);

// The body of the background thread: saves, then (while the toast still stands for the job's
// generation) records the result and sends `toast:saved` or `toast:save-failed`.
void background_save(shell::App& app, const SaveJob& job);

// The info as compact JSON text; bytes of a file or folder name that are not UTF-8 become
// U+FFFD, so a name the system allows never stops the toast from hearing about the file.
std::string saved_info_text(const delivery::SavedInfo& info);

// Sends `toast:saved` with the info's JSON to the window labelled "toast" only.
void emit_toast_saved(shell::App& app, const delivery::SavedInfo& info);

}  // namespace tr::delivery
