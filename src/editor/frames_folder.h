// The private folders a burst writes its frame files into: "burst/{pid}-{n}" in the data folder,
// one per burst, removed with everything in it when the last holder of its handle lets go.
// Any thread; removals ignore their failures.
#pragma once

#include <filesystem>
#include <string>

#include "base/result.h"

namespace tr::editor {

// One frames folder. Shared (std::shared_ptr) by the burst under review and by every save that
// reads from it; the last one to let go removes the folder.
class FramesFolder {
 public:
  explicit FramesFolder(std::filesystem::path path) : m_path(std::move(path)) {}
  ~FramesFolder();
  FramesFolder(const FramesFolder&) = delete;
  FramesFolder& operator=(const FramesFolder&) = delete;

  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

// The folder holding every frames folder: "burst" in the application data folder.
std::filesystem::path burst_folder_in(const std::filesystem::path& data_folder);

// The next frames folder's name: this process's id, a dash and a process-wide count that starts
// at 0 and grows by one with every name made ("812-0", "812-1", ...).
std::string next_frames_folder_name();

// Makes the next frames folder: the burst folder in the data folder (with any missing parents;
// refused when it is a link, so that no removal ever runs through one), the new folder in it,
// then clears the folders of earlier runs. Fails with "Couldn't make a folder for the frames
// ({})." holding the file system's text or "{burst folder} is a link, not a folder".
Result<std::filesystem::path> make_frames_folder(const std::filesystem::path& data_folder);

// Removes the frames folders of earlier runs from the burst folder: every entry that is a folder
// (seen without following links) other than `current` and other than this process's own
// ("{pid}-..."). Files and links are left alone; listing and removal failures are ignored.
void clear_old_frame_folders(const std::filesystem::path& burst_folder,
                             const std::filesystem::path& current);

}  // namespace tr::editor
