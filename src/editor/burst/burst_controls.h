// What the burst panel and the review window ask of a burst: stop it, take a frame, close the
// review. The command table entries come with the burst windows. stop_burst and
// take_burst_frame run on any thread and never fail; close_burst_review posts the window's end
// to the main thread when called elsewhere.
#pragma once

#include "editor/bursting.h"
#include "shell/app.h"

namespace tr::editor::burst {

// The label of the review window.
inline constexpr const char* kBurstReviewLabel = "burst-review";

// Done (cancel false) or Cancel (cancel true) of the running burst; nothing when none runs.
void stop_burst(Bursting& bursting, bool cancel);

// Take of a manual burst: one more frame is asked for; nothing for any other burst or none.
void take_burst_frame(Bursting& bursting);

// Destroys the review window at once when it is open (no close request, so its guard does not
// ask) and in every case drops the burst under review, letting go of its frames folder.
void close_burst_review(shell::App& app, Bursting& bursting);

}  // namespace tr::editor::burst
