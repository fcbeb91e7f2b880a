// Handing a file, folder or address to the desktop's default application. Any thread; the
// helper program is started without a shell and not waited for.
#pragma once

#include <filesystem>
#include <string_view>

#include "base/result.h"

namespace tr::platform {

// Shows the path in the desktop's file manager. A failure to start is logged
// ("could not open {path}: {reason}"), not answered.
void open_in_file_manager(const std::filesystem::path& path);

// Shows the file selected in the desktop's file manager, through the freedesktop file-manager
// interface on the session bus; where no file manager offers it, opens the file's folder.
// Blocks for at most a few seconds; answers the failure to do either.
Status show_file_in_folder(const std::filesystem::path& file);

// Opens the address (a URL or a file URI) with its default application; answers the failure
// to start the helper.
Status open_uri(std::string_view uri);

}  // namespace tr::platform
