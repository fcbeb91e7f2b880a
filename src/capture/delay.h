// Delayed capture: a countdown window near the bottom of the display under the pointer, a tick
// thread that counts the seconds down and asks for the capture at zero, and cancelling it.
// Threads are named per function; nothing here fails towards its caller (window problems are
// logged, the countdown still runs and still captures).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "base/guarded.h"
#include "settings/capture_mode.h"
#include "shell/app.h"

namespace tr::capture {

// Shared by the tick thread, the window opener and the Delay slot: false while its countdown
// runs, true once it is cancelled or replaced.
using CountdownFlag = std::shared_ptr<std::atomic<bool>>;

// Managed state: the flag of the countdown running now; null when none runs. Any thread.
struct Delay {
  Guarded<CountdownFlag> running;
};

inline constexpr const char* kCountdownLabel = "countdown";

// Main thread. Replaces a running countdown by a new one of `seconds` and captures in `mode`
// at its end.
void start_delayed_capture(shell::App& app, settings::CaptureMode mode, std::uint32_t seconds);

// Any thread. Takes the running countdown's flag out of Delay and raises it; answers whether a
// countdown was running. A broken Delay lock counts as none and changes nothing.
bool cancel_running_countdown(shell::App& app);

// Any thread. Destroys the countdown window when it exists (on the main thread: posted there
// from other threads). Leaves Delay alone.
void close_countdown(shell::App& app);

// Held by every close-and-rebuild of a window (countdown, toast, editor, burst review), so
// such rebuilds never overlap. Any thread but the main one.
std::mutex& window_rebuild_lock();

// ---- The parts of a countdown, for its owner and for tests ---------------------------------

// Main thread. Steps before the tick thread: cancels the running countdown, stores a new flag,
// and opens the window on the display under the pointer (rebuilding it on the blocking pool
// when an old countdown window is still there). Answers the new flag.
CountdownFlag begin_countdown(shell::App& app, std::uint32_t seconds);

// Where the countdown window goes on a display, in logical pixels: centred on the work area
// (the whole display when the work area is empty), its bottom edge 72 px above the area's.
struct CountdownSpot {
  double x = 0, y = 0;
};
CountdownSpot countdown_spot(const shell::Display& display);

// The window as it is built: page, size and looks.
shell::WindowSettings countdown_window_settings(std::uint32_t seconds, const CountdownSpot& spot);

// Main thread. Builds the window unless the flag is already raised; a failure is logged.
void open_countdown_window(shell::App& app, const CountdownFlag& flag, const CountdownSpot& spot,
                           std::uint32_t seconds);

// How the tick thread waits and how it asks for the capture at zero; tests replace both.
struct CountdownHooks {
  std::function<void(std::chrono::milliseconds)> sleep;
  std::function<void(shell::App&, settings::CaptureMode)> capture;  // called on the tick thread
};
// Real sleeping, and start_capture posted to the main thread.
CountdownHooks real_countdown_hooks();

// The tick thread's body: one `countdown:tick` a second with the seconds left, checking the
// flag every 100 ms; at zero takes the flag out of Delay, closes the window, waits 160 ms and
// asks for the capture. Ends without a capture once the flag is raised or no longer held.
void countdown_tick_loop(shell::App& app, const CountdownFlag& flag, std::uint32_t seconds,
                         settings::CaptureMode mode, const CountdownHooks& hooks);

}  // namespace tr::capture
