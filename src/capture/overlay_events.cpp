#include "capture/overlay_events.h"

#include <optional>

#include "capture/overlay_windows.h"
#include "settings/prefs.h"

namespace tr::capture {

namespace {

// The toolbar look of the moment: the failure card takes it, since no capture has brought one
// to a page that has not captured yet (or one since the look changed). Light frosted when the
// settings can't be read.
settings::ToolbarLook current_toolbar_look(shell::App& app) {
  if (auto prefs = app.state<settings::Prefs>())
    if (auto look = prefs->read([](const settings::Settings& s) { return s.toolbar_look; })) return *look;
  return settings::ToolbarLook::LightFrosted;
}

}  // namespace

void emit_capture_ready(shell::App& app, const PendingCapture& pending) {
  app.emit_text_to(kOverlayLabel, "capture:ready", write_pending_capture(pending));
}

void emit_capture_failed(shell::App& app, shell::Window& overlay, settings::CaptureMode mode,
                         const std::string& message) {
  std::optional<shell::Display> display;
  if (auto pointer = app.pointer_position()) display = app.display_at(pointer->first, pointer->second);
  if (!display) {
    for (const auto& d : app.displays())
      if (d.primary) {
        display = d;
        break;
      }
  }
  if (display) {
    place_window(overlay, display->bounds);
  }
  nlohmann::ordered_json payload = nlohmann::ordered_json::object();
  payload["message"] = message;
  payload["mode"] = std::string(settings::to_string(mode));
  payload["toolbarLook"] = std::string(settings::name_of(current_toolbar_look(app)));
  app.emit_text("capture:failed",
                payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  overlay.show();
  overlay.focus();
}

}  // namespace tr::capture
