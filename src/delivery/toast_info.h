// What the toast page reads about the capture it stands for. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "capture/imaging/encode_to_fit.h"
#include "library/share_state.h"
#include "settings/settings.h"
#include "shell/app.h"

namespace tr::delivery {

// The file saved for the toast's capture, as the toast shows it.
struct SavedInfo {
  std::string name;
  std::string folder;
  std::optional<std::uint64_t> bytes;
  std::optional<capture::FitReport> fit;
  bool naming = false;
};

// Reads the file's size and names now; `naming` false.
SavedInfo saved_info(const std::filesystem::path& path,
                     const std::optional<capture::FitReport>& fit);

struct ToastInfo {
  std::uint32_t width = 0, height = 0;
  settings::ToolbarLook toolbar_look = settings::ToolbarLook::LightFrosted;
  std::optional<SavedInfo> saved;
  bool saving = false;
  std::optional<std::string> save_error;
  std::optional<std::string> copy_error;
  library::ShareState link;
};

// Keys in this order: name, folder, bytes, fit (bytes, limit, width, height, percent, quality,
// colours), naming.
nlohmann::ordered_json saved_info_json(const SavedInfo& info);
// The share-link state tagged by "state": idle, creating, ready or failed.
nlohmann::ordered_json share_state_json(const library::ShareState& state);
// Keys in this order: width, height, toolbarLook, saved, saving, saveError, copyError, link.
nlohmann::ordered_json toast_info_json(const ToastInfo& info);

// The toast's state now, read while the last capture is held; "Nothing was copied." without
// a last capture, the poisoned-lock text when its lock is broken.
Result<ToastInfo> toast_info(shell::App& app);

}  // namespace tr::delivery
