// Printing a PNG picture through the desktop's print window. Main thread only; failures are
// sentences for the page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"

namespace tr::platform {

inline constexpr const char* kNotAPngPicture =
    "Couldn't print: the picture isn't a readable PNG image.";

struct PrintRequest {
  std::filesystem::path png_file;  // the picture, one page, scaled to fit the printable area
  std::string job_name;            // shown in the print queue
  // Set: the print window opens with the toolkit's file printer chosen, writing PDF to this file
  // when the user prints.
  std::optional<std::filesystem::path> pdf_file;
};

// Reads and decodes the picture, then opens the print window and returns without waiting for
// it. Fails with kNotAPngPicture when the file does not decode as PNG, or with a sentence naming
// the toolkit's reason when no print window could be opened.
Status print_png(const PrintRequest& request);

}  // namespace tr::platform
