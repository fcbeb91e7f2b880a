// Writing a whole file in place: created or truncated, then every byte, with no temporary
// name. For files nobody reads half-written (the benchmark report). Any thread.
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
