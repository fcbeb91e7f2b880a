// Handing a file to an application the user picks from those that open its kind of file (the
// desktop's "Open with" chooser). Main thread only; failures are sentences for the page.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tr::platform {

// Shows the desktop's application chooser for the content type ("image/png"), owned by no window
// and kept above the others, and returns at once. When the user picks an application it is
// started with the file; a failure to start it is logged. Cancelling does nothing. Fails only when
// no chooser could be shown.
Status open_with_chosen_app(const std::filesystem::path& file, const std::string& content_type);

}  // namespace tr::platform
