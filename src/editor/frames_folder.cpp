/*
 * Makes a fresh folder for one burst's frames and sweeps out folders that other processes left
 * behind. make_frames_folder creates the parent, checks that it is a real folder, creates the new
 * one and only then sweeps, so a failed creation removes nothing. Folders carrying this process's
 * id are spared by the sweep and go when their FramesFolder is destroyed.
 */
#include "editor/frames_folder.h"

#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <system_error>

#include "base/errno_text.h"


namespace tr::editor {

namespace fs = std::filesystem;

namespace {

// The dash ends the id, so process 81 doesn't take "812-0" for its own.
std::string own_prefix() { return std::to_string(::getpid()) + "-"; }

}  // namespace

FramesFolder::~FramesFolder() {
  std::error_code ignored;
  // With an error code a failed removal is reported there and not thrown, which in a destructor
  // would end the program.
  fs::remove_all(m_path, ignored);
}

fs::path burst_folder_in(const fs::path& data_folder) { return data_folder / "burst"; }

std::string next_frames_folder_name() {
  static std::atomic<std::uint64_t> counter{0};
  return own_prefix() + std::to_string(counter.fetch_add(1));
}

Result<fs::path> make_frames_folder(const fs::path& data_folder) {
  const auto failed = [](const std::string& why) {
    return fail("Couldn't make a folder for the frames (" + why + ").");
  };
  const fs::path burst = burst_folder_in(data_folder);
  std::error_code error;
  fs::create_directories(burst, error);
  if (error) return failed(errno_text(error.value()));
  // create_directories also accepts a link that leads to a folder, so the entry itself is examined
  // here, without following it.
  const fs::file_status status = fs::symlink_status(burst, error);
  if (error) return failed(errno_text(error.value()));
  if (fs::is_symlink(status)) return failed(burst.string() + " is a link, not a folder");
  const fs::path frames = burst / next_frames_folder_name();
  fs::create_directories(frames, error);
  if (error) return failed(errno_text(error.value()));
  clear_old_frame_folders(burst, frames);
  return frames;
}

void clear_old_frame_folders(const fs::path& burst_folder, const fs::path& current) {
  std::error_code error;
  fs::directory_iterator it(burst_folder, error);
  if (error) return;
  const std::string mine = own_prefix();
  const fs::path kept = current.lexically_normal();
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) return;
    std::error_code unreadable;
    const fs::file_status status = it->symlink_status(unreadable);
    if (unreadable || !fs::is_directory(status)) continue;  // files and links stay
    const fs::path& path = it->path();
    if (path.lexically_normal() == kept) continue;
    if (path.filename().string().starts_with(mine)) continue;  // left to its own handle
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
}

}  // namespace tr::editor
