// The copy commands (`copy_region`, `copy_rgba`, `copy_text`) and their shared pieces: reading a raw RGBA body with its size headers, and making
// a copied picture the capture the toast stands for. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "base/result.h"
#include "base/rgba_image.h"
#include "shell/app.h"
#include "shell/command_table.h"
#include "shell/invoke.h"

namespace tr::delivery {

// The header as an unsigned 32-bit decimal number (an optional leading "+", digits only), or
// "missing or invalid {name} header".
Result<std::uint32_t> raw_header_u32(const shell::Invoke& invoke, std::string_view name);

// "x-width", then "x-height", then a raw body ("expected raw image bytes") of exactly
// width × height × 4 bytes ("image bytes don't match the given size"). The picture takes the
// body's bytes; a failure leaves them.
Result<RgbaImage> read_raw_image_headers(shell::Invoke& invoke);

// Makes the picture the last capture, with no copy error; the toast is not shown here.
void keep_copied_capture(shell::App& app, std::shared_ptr<const RgbaImage> picture, float scale);

// Adds `copy_region`, `copy_rgba` and `copy_text`.
void register_copy_commands(shell::CommandTable& table);

}  // namespace tr::delivery
