// Until display capture lands, a capture request is acknowledged in the log only.
#include "capture/capture_trigger.h"

#include "base/log.h"

namespace tr::capture {

void start_capture(shell::App&, CaptureMode mode) {
  log::info("tessarune_lib::capture", "capture requested ({}); display capture is not built yet",
            to_string(mode));
}

void start_delayed_capture(shell::App&, CaptureMode mode, std::uint32_t seconds) {
  log::info("tessarune_lib::capture",
            "capture requested ({}) in {} s; display capture is not built yet", to_string(mode),
            seconds);
}

void run_benchmark(shell::App&) {
  log::info("tessarune_lib::capture", "benchmark requested; display capture is not built yet");
}

}  // namespace tr::capture
