// Reopening a capture from the tray's Recent captures: its picture read back from the kept file,
// put on the clipboard and shown in the toast as the last capture. open_recent_in_toast is a
// task for the workers; failures reach the user in a message box and the log.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "base/rgba_image.h"
#include "shell/app.h"

namespace tr::delivery {

// The toast generation of the capture last reopened from Recent captures (0 at start): its drag
// file is not kept in Recent captures again.
std::atomic<std::uint64_t>& reopened_generation();

// A recent capture's picture with the scale factor recorded with it.
struct RecentPicture {
  RgbaImage image;
  float scale = 1.0f;
};

// Body of a blocking-pool task: the picture of the capture `id` in the Recent captures folder.
// Fails with the "gone" sentence when the index has no such id (an id that is not of the
// expected form never is) or its image file is missing, or with the kept-image sentence when
// the file can't be read back.
Result<RecentPicture> recent_capture_image(const std::filesystem::path& folder,
                                           const std::string& id);

// Main thread: whether any window of the program reports itself visible.
bool any_window_visible(shell::App& app);

// The tray item "recent:<id>": nothing while a window of the program is visible or without a
// data folder; else the capture becomes the last capture (on the clipboard too) and shows in
// the toast. A capture that can't be read back is reported in a message box and the submenu
// is rebuilt.
void open_recent_in_toast(shell::App& app, const std::string& capture_id);

}  // namespace tr::delivery
