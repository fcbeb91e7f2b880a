/*
 * Gives a finished file a new name without replacing anyone else's. It tries a hard link under
 * each candidate name and drops the old name once a link succeeds; where linking fails for another
 * reason than a taken name, it reserves an empty file and renames over that.
 */
#include "capture/saving/move_into_folder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "capture/saving/unique_file.h"

namespace tr::capture {

tl::expected<std::filesystem::path, FileError> move_into_folder(const std::filesystem::path& file,
                                                                const std::filesystem::path& folder,
                                                                std::string_view stem,
                                                                std::string_view ext) {
  for (std::uint32_t n = 1; n <= kFreeNameCandidates; ++n) {
    std::filesystem::path target = folder / free_name(stem, ext, n);
    if (::link(file.c_str(), target.c_str()) == 0) {
      if (::unlink(file.c_str()) != 0) {
        // errno is read before the next unlink, which may overwrite it.
        const FileError error = FileError::last();
        ::unlink(target.c_str());
        return tl::unexpected(error);
      }
      return target;
    }
    if (errno == EEXIST) continue;
    break;  // no links here: reserve a name and rename instead
  }

  auto reserved = create_unique_file(folder, stem, ext);
  if (!reserved) return tl::unexpected(reserved.error());
  (void)reserved->file.close();
  // rename replaces its target, which here is just the empty file reserved above.
  if (std::rename(file.c_str(), reserved->path.c_str()) != 0) {
    const FileError error = FileError::last();
    ::unlink(reserved->path.c_str());
    return tl::unexpected(error);
  }
  return std::move(reserved->path);
}

}  // namespace tr::capture
