// Moving a finished file under the first free name of a stem in a folder (a capture renamed
// after its text, a burst GIF put in place). The content is never copied: the file is
// hard-linked under the new name, or renamed onto a reserved one. Any thread.
#pragma once

#include <filesystem>
#include <string_view>

#include <tl/expected.hpp>

#include "capture/saving/file_error.h"

namespace tr::capture {

// The file's new path. A name taken (also by the file itself) is passed over; when links are not
// possible (another file system, none supported) a free name is reserved and the file renamed
// over it. The failure leaves the file under its old name.
tl::expected<std::filesystem::path, FileError> move_into_folder(const std::filesystem::path& file,
                                                                const std::filesystem::path& folder,
                                                                std::string_view stem,
                                                                std::string_view ext);

}  // namespace tr::capture
