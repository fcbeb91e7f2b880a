// Clearing away what an earlier run left behind when the process was killed: the temporary
// files of writes it was in the middle of, and the private folders it made for itself. Only the atomic writer's own hidden names count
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

// Removes, with everything in them, the folders directly in `parent` that a process made with
// make_process_folder and this prefix (base/process_folder.h) and that outlived it: the process
// that made them no longer runs. Only this user's own folders go; a symbolic link, a file or a
// name of another shape stays. Answers how many folders were removed.
std::size_t remove_leftover_folders(const std::filesystem::path& parent, std::string_view prefix);

}  // namespace tr
