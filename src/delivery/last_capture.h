// The capture the toast stands for: making a capture the last one, and reading it back with
// the toast generation it belongs to. Any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "delivery/delivery_state.h"
#include "shell/app.h"

namespace tr::delivery {

inline constexpr const char* kNothingCopied = "Nothing was copied.";

// Makes the capture the last capture under a new toast generation: the kept file starts over
// for that generation, and the saved file, its fit, the save state and the share-link state
// are cleared. The drag slot is left alone (its record names its own generation).
void set_last_capture(shell::App& app, LastCapture capture);

// The last capture with the toast generation it belongs to.
struct TakenCapture {
  std::uint64_t toast_generation = 0;
  std::optional<std::string> copy_error;
  std::shared_ptr<const RgbaImage> image;
  float scale = 1.0f;
};

// Fails with "Nothing was copied." without a last capture, or with the poisoned-lock text.
Result<TakenCapture> take_last_capture(DeliveryState& state);
inline Result<TakenCapture> last_capture_for_drag(DeliveryState& state) {
  return take_last_capture(state);
}

}  // namespace tr::delivery
