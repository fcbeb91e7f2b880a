// The desktop's own picture of an application, drawn at 64 × 64 pixels. Main thread only (the
// icon theme belongs to the toolkit); nothing fails: an application without a picture has none.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/rgba_image.h"

namespace tr::platform {

inline constexpr int kAppIconSize = 64;

// A 64 × 64 straight-alpha picture of the application at the launch path: a launcher file's
// Icon (a theme icon name or a picture file), else for a program the theme icon named after its
// file, else the theme's generic program icon.
std::optional<RgbaImage> draw_app_icon(const std::filesystem::path& launch_path);

}  // namespace tr::platform
