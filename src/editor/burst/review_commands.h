// The commands of the burst review page: what the stored burst holds (burst_info), a frame's
// thumbnail (burst_thumb) and file (burst_frame), a frame to the clipboard (burst_copy), the
// folder of the last save (burst_reveal), the guarded close (close_burst), and saving picked
// frames as files (burst_save) or a GIF (burst_save_gif). Failures are the sentences the page
// shows.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include "base/result.h"
#include "editor/bursting.h"
#include "shell/app.h"
#include "shell/command_table.h"

namespace tr::editor::burst {

// `BurstInfo`: {"count", "width", "height", "times", "folder"} in that order, `folder` the save
// folder as the user sees it. Fails with kFramesGone without a stored burst. Any thread.
Result<std::string> burst_info_json(Bursting& bursting, const std::string& folder);

// The thumbnail of frame `index`, from memory. Any thread.
Result<std::vector<std::uint8_t>> burst_thumbnail(Bursting& bursting, std::size_t index);

// `burst_frame_path`: the file of frame `index`, copied out under the lock. Any thread.
Result<std::filesystem::path> burst_frame_path(Bursting& bursting, std::size_t index);

// The bytes of frame `index`'s file; kFramesGone when it can't be read. Any thread; blocks.
Result<std::vector<std::uint8_t>> burst_frame_bytes(Bursting& bursting, std::size_t index);

void register_burst_review_commands(shell::CommandTable& table);

}  // namespace tr::editor::burst
