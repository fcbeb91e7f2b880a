// What a click on a tray menu item does. The handler runs on the main thread and never waits:
// captures pause and slow work runs on the blocking pool, short async work on the workers.
#include <chrono>
#include <filesystem>
#include <system_error>

#include "app/tray_menu.h"
#include "base/log.h"
#include "base/text.h"
#include "capture/capture_trigger.h"
#include "delivery/recent_open.h"
#include "delivery/save_last_task.h"
#include "library/history_clear.h"
#include "platform/dialogs.h"
#include "platform/opener.h"
#include "settings/save_folder.h"
#include "settings/settings_window.h"
#include "shell/native_texts.h"
#include "shell/window_helpers.h"
#include "updates/pending_update.h"
#include "updates/update_check.h"

namespace tr::app {

namespace {

// Failures logged in this file all go out under this target.
constexpr std::string_view kLogTarget = "tessarune_lib";
constexpr std::string_view kRecentPrefix = "recent:";
// Waited before a plain capture only; a delayed capture gets its seconds from the item's id
// instead.
constexpr auto kCapturePause = std::chrono::milliseconds(400);

using Kind = TrayAction::Kind;
using settings::CaptureMode;

// Fields the helpers leave alone keep their defaults (Region, 0 seconds, no choice, empty id, no
// section). The defaulted comparison of TrayAction covers each of them, so a stray value would
// make two otherwise equal actions differ.
TrayAction action(Kind kind) {
  TrayAction a;
  a.kind = kind;
  return a;
}

// The seconds stay 0 for a plain capture, whose handler doesn't read them.
TrayAction capture_action(Kind kind, CaptureMode mode, std::uint32_t seconds = 0) {
  TrayAction a = action(kind);
  a.mode = mode;
  a.seconds = seconds;
  return a;
}

// Also used for the update check, which opens the settings window too.
TrayAction settings_action(Kind kind, std::optional<std::string> section) {
  TrayAction a = action(kind);
  a.section = std::move(section);
  return a;
}

// The check state of `recent-keep`, which the click has already toggled.
std::optional<bool> keep_item_state(shell::App& app) {
  // Empty when the menu isn't managed yet or has no check item; the caller then stores nothing
  // rather than guess a value.
  auto menu = app.state<TrayMenu>();
  if (!menu || !menu->keep_item) return std::nullopt;
  return menu->keep_item->checked();
}

}  // namespace

// Fixed ids come first and must match whole, so "delay-30" is ignored, not taken for "delay-3".
TrayAction tray_action_for(std::string_view id) {
  using settings::CaptureMode;
  if (id == "region") return capture_action(Kind::Capture, CaptureMode::Region);
  if (id == "window") return capture_action(Kind::Capture, CaptureMode::Window);
  if (id == "full") return capture_action(Kind::Capture, CaptureMode::Full);
  // A delay from the tray always captures a region.
  if (id == "delay-3") return capture_action(Kind::DelayedCapture, CaptureMode::Region, 3);
  // For example, "delay-5" becomes DelayedCapture, Region, 5, which the handler hands to
  // capture::start_delayed_capture.
  if (id == "delay-5") return capture_action(Kind::DelayedCapture, CaptureMode::Region, 5);
  if (id == "delay-10") return capture_action(Kind::DelayedCapture, CaptureMode::Region, 10);
  if (id == "save-last" || id == "save-last-to") {
    TrayAction a = action(Kind::SaveLast);
    // Only "save-last-to" sets this; both ids otherwise take the same path.
    a.choose = id == "save-last-to";
    return a;
  }
  if (id == "recent-keep") return action(Kind::KeepRecent);
  if (id == "recent-clear") return action(Kind::ClearRecent);
  if (id == "folder") return action(Kind::OpenFolder);
  if (id == "sync") return action(Kind::OpenSync);
  if (id == "settings") return settings_action(Kind::OpenSettings, std::nullopt);
  if (id == "about") return settings_action(Kind::OpenSettings, "about");
  if (id == "check-updates") return settings_action(Kind::CheckUpdates, "about");
  if (id == "restart-update") return action(Kind::RestartUpdate);
  if (id == "quit") return action(Kind::Quit);
  // The colon keeps "recent-none" out of this branch. "recent:a1" gives the capture id "a1"; a
  // bare "recent:" still gives OpenRecent, with an empty id.
  if (starts_with(id, kRecentPrefix)) {
    TrayAction a = action(Kind::OpenRecent);
    a.capture_id = std::string(id.substr(kRecentPrefix.size()));
    return a;
  }
  return action(Kind::Ignore);  // recent-none, submenus
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
  const TrayAction a = tray_action_for(id);
  // There is no default case: a Kind added without a case here would do nothing when clicked.
  switch (a.kind) {
    case Kind::Ignore: return;
    case Kind::Capture: return capture_from_tray(app, a.mode);
    case Kind::DelayedCapture: return capture::start_delayed_capture(app, a.mode, a.seconds);
    case Kind::SaveLast: return save_last_from_tray(app, a.choose);
    case Kind::OpenRecent:
      // The id is copied into the task because the action is gone once this handler returns; the
      // app is held by reference and must outlive the task.
      app.workers().submit(
          [&app, capture_id = a.capture_id] { delivery::open_recent_in_toast(app, capture_id); });
      return;
    case Kind::KeepRecent:
      // The mark is read here, on the main thread, and only its value goes to the pool, so a later
      // click can't change what this task stores.
      if (auto keep = keep_item_state(app))
        app.blocking().submit([&app, keep = *keep] { keep_recent_from_tray(app, keep); });
      return;
    case Kind::ClearRecent: return confirm_clear_recent(app);
    case Kind::OpenFolder: return open_folder_in_explorer(app);
    case Kind::OpenSync: (void)open_app_window(app, "sync", "sync.html", "Sync", 480, 600); return;
    case Kind::OpenSettings: return settings::open_settings_window(app, a.section);
    case Kind::CheckUpdates:
      // The settings window shows the check's result at its About section.
      settings::open_settings_window(app, a.section);
      return check_updates_from_tray(app);
    case Kind::RestartUpdate:
      // Runs directly in the handler. With no update waiting it succeeds, so such a click logs
      // nothing.
      if (auto restarted = restart_to_update_now(app); !restarted)
        log::error(kLogTarget, "{}", restarted.error());
      return;
    case Kind::Quit: app.exit(0); return;
  }
}

void capture_from_tray(shell::App& app, CaptureMode mode) {
  (void)app.post_main_after(kCapturePause, [&app, mode] { capture::start_capture(app, mode); });
}

// Only queues the save; its outcome never comes back here.
void save_last_from_tray(shell::App& app, bool choose) {
  app.workers().submit([&app, choose] { delivery::save_last_task(app, choose); });
}

// Deletes nothing itself: the answer goes on to library::clear_history_wait as given, Cancel
// included.
void confirm_clear_recent(shell::App& app) {
  platform::MessageDialogOptions options;
  options.kind = platform::MessageKind::Warning;
  options.title = translate_native_text(app, "Clear recent captures");
  options.message = translate_native_text(
      app,
      "Delete every screenshot in Recent captures? Files you saved elsewhere stay. This can't be "
      "undone.");
  options.confirm_label = translate_native_text(app, "Clear");
  options.cancel_label = translate_native_text(app, "Cancel");
  auto shown = platform::show_message_dialog(
      options, [&app](platform::DialogAnswer answer) { library::clear_history_wait(app, answer); });
  // Reached without an answer in hand; it reports only that the dialog could not be shown.
  if (!shown) log::error(kLogTarget, "{}", shown.error());
}

void open_folder_in_explorer(shell::App& app) {
  // Without a save folder the click ends quietly, with no log line.
  auto folder = settings::save_folder(app);
  if (!folder) return;
  std::error_code error;
  // A folder that already exists is no error here, and missing parents are made too. The
  // error_code form reports failure without throwing.
  std::filesystem::create_directories(*folder, error);
  if (error) {
    log::error(kLogTarget, "could not create {}: {}", folder->string(), error.message());
    return;
  }
  platform::open_in_file_manager(*folder);
}

void check_updates_from_tray(shell::App& app) {
  app.workers().submit([&app] { updates::run_update_check(app); });
}

// The result is passed up unlogged; on_tray_menu_event logs a failure.
Status restart_to_update_now(shell::App& app) { return updates::install_pending_update(app, updates::AfterInstall::Restart); }

}  // namespace tr::app
