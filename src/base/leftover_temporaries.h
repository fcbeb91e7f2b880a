// Clearing away the temporary files that writes of an earlier run left behind when the process
// was killed in the middle of them. Only the atomic writer's own hidden names count
// (".{name}.{pid}.{n}.tmp", see atomic_file.h), and only regular files; a file whose process
// still runs as a copy of this program, or whose write is under way in this process, stays.
// Blocking; any thread. Nothing here fails: a file or folder that cannot be read or removed is
// logged and passed over.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string_view>

namespace tr {

enum class SweepDepth {
  Folder,          // the folder's own files
  WithSubfolders,  // and those of every folder beneath it (symbolic links are not followed)
};

// Answers how many files were removed. With a `name`, only the temporary files of that name
// (".{name}.{pid}.{n}.tmp") are taken.
std::size_t remove_leftover_temporaries(const std::filesystem::path& folder, SweepDepth depth,
                                        std::string_view name = {});

}  // namespace tr
