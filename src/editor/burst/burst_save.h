// Saving the frames of the burst under review: into a new folder of the save folder as
// "Frame 001 at 0.0 s.png" and so on. Works from a snapshot, so no lock is held while files are
// copied and the review window may close meanwhile. Any thread but the main one (the copies
// block); failures are the sentences the review page shows.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "editor/bursting.h"
#include "editor/burst/saved_to.h"
#include "shell/app.h"

namespace tr::editor::burst {

// What a save takes from the stored burst: each frame's file and time, a share of the frames
// folder (so the files outlive a closed review) and when the burst began.
struct BurstSnapshot {
  struct Frame {
    std::filesystem::path path;
    std::uint64_t ms = 0;
  };
  std::vector<Frame> frames;
  std::shared_ptr<const FramesFolder> folder;
  std::chrono::system_clock::time_point started;
};

inline constexpr const char* kFramesGone = "These frames are gone. Take the burst again.";
inline constexpr const char* kFrameMissing = "That frame isn't there anymore.";

// The burst under review as a snapshot; fails with kFramesGone when there is none.
Result<BurstSnapshot> burst_snapshot(Bursting& bursting);

// Notes where the burst under review was saved, when it is still there.
void remember_burst_save(Bursting& bursting, const std::filesystem::path& folder);

// "Tessarune burst %Y-%m-%d at %H.%M.%S" of the local time.
std::string burst_folder_name(std::chrono::system_clock::time_point started);

// "Frame 005 at 2.5 s.png": the 1-based number (three digits at least) and the seconds.
std::string saved_frame_name(std::size_t number, std::uint64_t ms);

// "Couldn't save: {folder} ({error}). Choose another folder in Settings › Output." and
// "Couldn't save: {error}. Choose another folder in Settings › Output.".
std::string cannot_save_in(const std::filesystem::path& folder, const std::string& error);
std::string cannot_save(const std::string& error);

// Copies the frames at `indices` (in that order, repeats included; empty: every frame) into a
// new folder of `save_folder` named after the burst, " (2)", " (3)", ... when taken. Answers
// the new folder.
Result<std::filesystem::path> burst_save_task(const BurstSnapshot& snapshot,
                                              const std::vector<std::size_t>& indices,
                                              const std::filesystem::path& save_folder);

// The whole save: the save folder from the settings, the snapshot, the copies on the blocking
// pool; remembers the folder and answers it. From an async command.
Result<SavedTo> burst_save(shell::App& app, Bursting& bursting,
                           const std::vector<std::size_t>& indices);

}  // namespace tr::editor::burst
