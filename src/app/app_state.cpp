#include "app/app_state.h"

#include "app/recent_menu.h"
#include "capture/capture_trigger.h"
#include "delivery/toast_state.h"

namespace tr::app {

namespace {

// The part shares ownership of the whole, so the state lives while any part is held.
template <class Part>
bool manage_part(shell::App& app, const std::shared_ptr<AppState>& state) {
  return app.manage(std::shared_ptr<Part>(state, static_cast<Part*>(state.get())));
}

}  // namespace

bool manage_app_state(shell::App& app, std::shared_ptr<AppState> state) {
  bool all = manage_part<capture::CaptureState>(app, state);
  all = manage_part<delivery::DeliveryState>(app, state) && all;
  all = manage_part<library::LibraryState>(app, state) && all;
  all = manage_part<editor::EditorState>(app, state) && all;
  all = manage_part<settings::SettingsState>(app, state) && all;
  all = manage_part<ai::AiState>(app, state) && all;
  all = app.manage(std::move(state)) && all;
  if (!all) return false;
  // What a lower subsystem asks of a higher one goes through these.
  capture::add_before_capture(app, [](shell::App& a) { delivery::reset_toast_state(a); });
  settings::set_capture_trigger(app, capture::start_capture);
  library::on_recent_captures_changed(app, refresh_recent_menu);
  return true;
}

}  // namespace tr::app
