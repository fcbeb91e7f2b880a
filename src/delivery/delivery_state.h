// What after-capture delivery keeps in the process state: the capture the toast stands for,
// its drag-out file, a file on disk that holds it and how saving it went. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "base/guarded.h"
#include "base/rgba_image.h"
#include "capture/imaging/encode_to_fit.h"
#include "shell/app.h"

namespace tr::delivery {

// The capture the toast stands for.
struct LastCapture {
  std::optional<std::string> copy_error;             // the clipboard's failure sentence, if any
  std::shared_ptr<const RgbaImage> image;   // shared with every reader, never copied
  float scale = 1.0f;                                // display scale factor of the capture
};

// The drag-out file made for one toast generation.
struct DragFile {
  std::filesystem::path path;
  std::uint64_t toast_generation = 0;
};

// A file on disk that holds the last capture, once one has been kept for its generation.
struct KeptFile {
  std::optional<std::filesystem::path> path;
  std::uint64_t generation = 0;
  float scale = 1.0f;
};

// The background save of the toast's capture.
struct SaveState {
  enum class Phase { Idle, Saving, Failed };
  Phase phase = Phase::Idle;
  std::string error;  // the sentence when Failed
};

// What delivery keeps for the life of the process: the capture the toast stands for and what
// became of it (copied, kept, dragged, saved). Every part has its own lock or is atomic.
struct DeliveryState {
  Guarded<std::optional<LastCapture>> last_capture;
  std::atomic<std::uint64_t> toast_generation{0};
  Guarded<std::optional<KeptFile>> kept_file;
  Guarded<std::optional<DragFile>> drag_slot;
  Guarded<SaveState> save_state;
  Guarded<std::optional<std::filesystem::path>> last_saved;
  Guarded<std::optional<capture::FitReport>> fit_report;
  Guarded<std::optional<std::uint64_t>> naming_generation;
  std::atomic<bool> tray_save_running{false};
  std::atomic<bool> save_dialog_open{false};
};

// The delivery state the shell manages; null before start-up made it.
std::shared_ptr<DeliveryState> delivery_state(shell::App& app);

}  // namespace tr::delivery
