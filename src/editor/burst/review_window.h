// The burst review window: label "burst-review", page burst.html, 920 × 640 and at least
// 560 × 420 (logical pixels), titled "Burst" in the interface language and themed from the
// settings; its close goes through the guard (review_guard.h). Failures are logged.
#pragma once

#include <optional>

#include "base/result.h"
#include "editor/bursting.h"
#include "editor/burst/review_guard.h"
#include "shell/app.h"

namespace tr::editor::burst {

inline constexpr double kReviewWidth = 920, kReviewHeight = 640;
inline constexpr double kReviewMinWidth = 560, kReviewMinHeight = 420;

// `window_theme`: the theme of a new window from the settings' `theme`: none for "system"
// (the window follows the desktop), else light or dark; none when the settings can't be read.
// Any thread.
std::optional<shell::Theme> window_theme(shell::App& app);

// Main thread. Builds the review window for the burst stored now, with the guard as its close
// and destroyed handler. Fails with the shell's text when the window can't be built (one with
// the label still open among the reasons).
Result<shell::Window*> build_burst_review(shell::App& app, Bursting& bursting,
                                          const ShowDialog& show = native_dialogs());

// Any thread but the main one (the capture thread, once the burst is stored): replaces any open
// review window by a new one, holding the window-rebuild lock across the close, the wait for it
// and the build. When the window can't be built, logs "The burst couldn't be shown: {}" and
// closes the review, which drops the stored burst and so its frames.
void open_burst_review(shell::App& app, Bursting& bursting);

}  // namespace tr::editor::burst
