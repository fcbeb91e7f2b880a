// Writing a whole file through the base writer, answered as a FileError: created, or replaced
// whole (never truncated and rewritten in place). For the files of the save helpers that are not
// captures (the benchmark report, the timings). Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>

#include <tl/expected.hpp>

#include "capture/saving/file_error.h"

namespace tr::capture {

tl::expected<void, FileError> write_file(const std::filesystem::path& path,
                                         std::span<const std::uint8_t> bytes);

}  // namespace tr::capture
