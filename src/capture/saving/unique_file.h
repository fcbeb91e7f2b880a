// Claiming a free file name in a folder: "{stem}.{ext}", then "{stem} (2).{ext}" up to
// "{stem} (10000).{ext}", each tried in create-new mode so two savers never share a name.
// Any thread; failures are FileErrors.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/unique_fd.h"
#include "capture/saving/file_error.h"

namespace tr::capture {

// Names of the free-name sequence: candidate 1 is "{stem}.{ext}", candidate n ≥ 2 is
// "{stem} ({n}).{ext}".
inline constexpr std::uint32_t kFreeNameCandidates = 10000;
std::string free_name(std::string_view stem, std::string_view ext, std::uint32_t candidate);

struct UniqueFile {
  std::filesystem::path path;
  UniqueFd file;  // open for writing, empty
};

// Creates the first free name of the sequence in the folder. A name that exists is passed over;
// any other failure is answered at once; after the last candidate the failure is
// already-exists with the text "every name for this file is taken".
tl::expected<UniqueFile, FileError> create_unique_file(const std::filesystem::path& folder,
                                                       std::string_view stem,
                                                       std::string_view ext);

}  // namespace tr::capture
