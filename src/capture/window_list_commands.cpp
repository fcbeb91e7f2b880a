/*
 * Answers an overlay's request for the windows on its display. The asking window's label picks its
 * frozen frame, the frame's bounds go to the system listing on the blocking pool, and the result
 * becomes JSON text. A label without a frozen frame gets the Expired sentence before anything is
 * listed.
 */
#include "capture/window_list_commands.h"

#include <chrono>

#include <nlohmann/json.hpp>

#include "base/log.h"
#include "capture/capture_state.h"
#include "capture/imaging/capture_error.h"
#include "shell/blocking_call.h"

namespace tr::capture {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using Clock = std::chrono::steady_clock;

Result<Answer> list_windows(App& app, Invoke& invoke) {
  auto state = capture_state(app);
  if (!state) return fail(capture_error_message(CaptureError::expired()));
  ScreenRect display;
  {
    // The bounds are copied out and the lock ends with this block, so other users of the frames
    // don't wait while the windows are being listed.
    auto frames = state->frames.lock();
    if (!frames) return fail(frames.error());
    auto it = (*frames)->find(invoke.window_label);
    if (it == (*frames)->end()) return fail(capture_error_message(CaptureError::expired()));
    display = it->second.bounds;
  }
  // A steady clock, so a change of the system time can't distort the logged duration.
  const auto start = Clock::now();
  auto listed = run_blocking<platform::WindowList>(
      app, "window list", [display] { return platform::list_top_windows(display); });
  if (!listed) return fail(listed.error());
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  log::info("tessarune_lib", "listed {} windows in {} ms", listed->windows.size(), ms);
  return Answer::of_text(write_window_list(*listed));
}

}  // namespace

std::string write_window_list(const platform::WindowList& list) {
  // Made an array explicitly: a default JSON value is null, so an empty list would otherwise be
  // written as null instead of [].
  nlohmann::ordered_json windows = nlohmann::ordered_json::array();
  for (const auto& w : list.windows) {
    nlohmann::ordered_json entry;
    entry["x"] = w.rect.x;
    entry["y"] = w.rect.y;
    entry["w"] = w.rect.width;
    entry["h"] = w.rect.height;
    entry["app"] = w.app;
    entry["title"] = w.title;
    windows.push_back(std::move(entry));
  }
  nlohmann::ordered_json out;
  out["displayWidth"] = list.display_width;
  out["displayHeight"] = list.display_height;
  out["windows"] = std::move(windows);
  // A title that is not valid UTF-8 is written with U+FFFD in place of the bad bytes.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

void register_window_list_commands(shell::CommandTable& table) {
  table.add("list_windows", shell::Runs::Async, list_windows);
}

}  // namespace tr::capture
