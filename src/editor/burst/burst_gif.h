// Saving the frames of the burst under review as one animated GIF in the save folder that
// loops forever at the pace the frames were taken: a palette of its own for every frame
// (NeuQuant, sampling factor 10), frames at most 800 pixels on a side. Works from a snapshot;
// any thread but the main one; failures are the sentences the review page shows, and a failed
// save leaves no file behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "editor/burst/burst_save.h"

namespace tr::editor::burst {

inline constexpr std::uint32_t kGifLargestSide = 800;

// The delay of each frame in ms from the times of the chosen frames (ascending): the gap to the
// next frame (0 when negative) held within 50 to 2000; 1500 for the last.
std::vector<std::uint32_t> gif_delays_ms(std::span<const std::uint64_t> times);

// A frame's size in the GIF: its own when both sides are at most 800, else scaled by
// 800 / its larger side, each side rounded and at least 1.
std::pair<std::uint32_t, std::uint32_t> gif_frame_size(std::uint32_t width, std::uint32_t height);

// The temporary file's name while the GIF is written: ".{burst name}.{pid}-{n}.gif.part", n a
// process-wide count.
std::string gif_temporary_name(const std::string& burst_name);

// Writes the frames at `indices` (sorted, repeats dropped; empty: every frame) as a GIF into
// `save_folder` under the burst's name (" (2)" and so on when taken). Answers the GIF's path.
Result<std::filesystem::path> burst_gif_task(const BurstSnapshot& snapshot,
                                             std::vector<std::size_t> indices,
                                             const std::filesystem::path& save_folder);

// The whole save: the save folder from the settings, the snapshot, the GIF on the blocking pool;
// remembers its folder and answers it. From an async command.
Result<SavedTo> burst_save_gif(shell::App& app, Bursting& bursting,
                               const std::vector<std::size_t>& indices);

}  // namespace tr::editor::burst
