#include "delivery/delivery_commands.h"

#include "delivery/drag_commands.h"
#include "delivery/toast_info.h"
#include "delivery/toast_state.h"
#include "delivery/toast_window.h"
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
  return Answer::of_text(
      toast_info_json(*info).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

Result<Answer> close_toast(App& app, Invoke&) {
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

}  // namespace

void register_delivery_commands(shell::CommandTable& table) {
  table.add("toast_info", Runs::Main, toast_info_command);
  table.add("close_toast", Runs::Main, close_toast);
  table.add("fit_toast", Runs::Main, fit_toast_command);
  register_drag_commands(table);
}

void emit_to_toast(App& app, const std::string& event, const std::string& text) {
  app.emit_to(kToastLabel, event, shell::Json(text));
}

}  // namespace tr::delivery
