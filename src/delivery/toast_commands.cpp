/*
 * Serves the toast's own commands and the change-over from the capture overlays to the toast. On
 * hiding an overlay, the toast's area is worked out first, then the overlays are closed, and then
 * the toast is shown or its state reset. The commands registered here directly run on the main
 * thread, because they work on windows.
 */
#include <optional>
#include <string>

#include "capture/capture_state.h"
#include "capture/overlay_windows.h"
#include "capture/window_geometry.h"
#include "delivery/copy_commands.h"
#include "delivery/delivery_commands.h"
#include "delivery/delivery_state.h"
#include "delivery/drag_commands.h"
#include "delivery/toast_info.h"
#include "delivery/toast_state.h"
#include "delivery/toast_window.h"
#include "platform/screen.h"
#include "shell/args.h"

namespace tr::delivery {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;

Result<Answer> toast_info_command(App& app, Invoke&) {
  auto info = toast_info(app);
  if (!info) return fail(info.error());
  // The replace handler puts a replacement character where a text holds invalid UTF-8; the default
  // handler would throw. The -1 keeps the JSON on one line.
  return Answer::of_text(
      toast_info_json(*info).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Result<Answer> close_toast(App& app, Invoke&) {
  // A toast that is already gone is no error: the state is reset either way.
  if (shell::Window* toast = app.window(kToastLabel)) toast->destroy();
  reset_toast_state(app);
  return Answer::null();
}

Result<Answer> fit_toast_command(App& app, Invoke& invoke) {
  auto height = shell::read_number(invoke, "height");
  if (!height) return fail(height.error());
  fit_toast(app, *height);
  return Answer::null();
}

// The area the toast goes into after the capture of this window: the work area of the display
// the frame came from, else where the window itself was put.
std::optional<ToastArea> toast_area_for(App& app, capture::CaptureState& state,
                                                  const std::string& label) {
  if (auto frame = capture::frame_of(state, label)) {
    if (auto displays = platform::list_displays()) {
      // Displays are matched by their top-left corner, so a frame at (1920, 0) picks the display
      // that starts there. If none matches, or listing fails, the window's own geometry is used
      // below.
      for (const auto& d : *displays)
        if (d.bounds.x == frame->bounds.x && d.bounds.y == frame->bounds.y)
          return toast_area_of(d);
    }
  }
  shell::Window* window = app.window(label);
  if (!window) return std::nullopt;
  auto geometry = capture::window_geometry(*window);
  if (!geometry) return std::nullopt;
  const auto& r = geometry->rect;
  // The scale reported with the window wins; without one, the scale at its top-left corner is
  // looked up.
  return ToastArea{r, geometry->scale.value_or(capture::scale_at(r.x, r.y))};
}

Result<Answer> hide_overlay(App& app, Invoke& invoke) {
  auto toast = shell::read_bool(invoke, "toast");
  if (!toast) return fail(toast.error());
  auto captured = capture::capture_state(app);
  auto state = delivery_state(app);
  if (!captured || !state) return Answer::null();
  // Must come before the overlays are closed, since it reads this overlay's frame or window.
  const auto area = toast_area_for(app, *captured, invoke.window_label);
  capture::close_overlays(app, invoke.window_label);
  bool show = false;
  {
    // The lock lasts only for this scope, so neither showing the toast nor resetting its state
    // runs with it held.
    auto last = state->last_capture.lock();
    // `last` is tested first because the capture can be read only if the lock was obtained. A
    // failed lock, a missing area or no capture leads to the reset.
    show = last && *toast && area && (*last)->has_value();
  }
  if (show)
    show_toast(app, "toast.html", *area);
  else
    reset_toast_state(*state);
  return Answer::null();
}

}  // namespace

void register_delivery_commands(shell::CommandTable& table) {
  table.add("toast_info", Runs::Main, toast_info_command);
  table.add("close_toast", Runs::Main, close_toast);
  table.add("fit_toast", Runs::Main, fit_toast_command);
  // Closing the overlays and showing the toast are window work, which the main thread does.
  table.add("hide_overlay", Runs::Main, hide_overlay);
  register_drag_commands(table);
  register_copy_commands(table);
}

void emit_to_toast(App& app, const std::string& event, const std::string& text) {
  app.emit_to(kToastLabel, event, shell::Json(text));
}

}  // namespace tr::delivery
