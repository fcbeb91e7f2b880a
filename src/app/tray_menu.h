// The tray: its menu (built once in the setup step), the managed record TrayMenu through which
// other parts of the program change the menu, the icon, and what each menu click does.
// Main thread unless a function says otherwise; menu actions report their own failures and
// the tray only logs the few named here (target "tessarune_lib").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "base/result.h"
#include "platform/tray.h"
#include "settings/capture_mode.h"
#include "shell/app.h"

namespace tr::app {

// Managed state, created by build_tray_menu; lives for the life of the process. The items are
// the menu's own entries: a change made through them shows in the menu at once. Any thread
// may hold it; the entries themselves are changed on the main thread only.
struct TrayMenu {
  struct RestartSlot {
    std::shared_ptr<platform::MenuItem> item;
    std::string version;
  };

  // The 15 plain items and their English texts, for re-texting after a language change.
  std::vector<std::pair<std::shared_ptr<platform::MenuItem>, std::string>> texts;
  std::shared_ptr<platform::MenuItem> region_item, window_item, full_item;
  std::shared_ptr<platform::Menu> menu;
  std::shared_ptr<platform::Submenu> delay_menu;
  std::shared_ptr<platform::MenuItem> save_last_item, save_last_to_item;
  std::shared_ptr<platform::Submenu> recent_menu;
  std::shared_ptr<platform::CheckMenuItem> keep_item;
  std::shared_ptr<platform::MenuItem> clear_item;
  // Empty until an update is ready; then the restart item and the version it names.
  Guarded<std::optional<RestartSlot>> restart_slot;
};

// The English texts of the entries that other parts of the program make.
inline constexpr std::string_view kKeepRecentText = "Keep recent captures";
inline constexpr std::string_view kNoRecentText = "No recent captures yet";

// An enabled item with the id, the English text translated for the current language and the
// accelerator text; fails when the menu facility (managed by build_tray_menu) cannot make it.
Result<std::shared_ptr<platform::MenuItem>> translated_menu_item(
    shell::App& app, const std::string& id, std::string_view english,
    const std::optional<std::string>& accelerator = std::nullopt);

// The check item `recent-keep` with the (translated) text, enabled and checked.
Result<std::shared_ptr<platform::CheckMenuItem>> keep_recent_item(shell::App& app,
                                                                  const std::string& text);

// Manages the facility, builds the 15 top-level entries in the order of the menu, manages
// TrayMenu, and lets the capture shortcuts, the "Save last" items and language changes reach
// the menu. Fails with the facility's sentence when any entry cannot be made.
Status build_tray_menu(shell::App& app, std::shared_ptr<platform::Tray> tray);

// The icon `main`: the stored 44 × 44 picture, the tooltip "Tessarune", the tray menu on a
// left and a right click, menu clicks to on_tray_menu_event. Needs build_tray_menu first.
Status build_tray_icon(shell::App& app);

// Sets the texts of the 15 plain items, the two submenus, the check item and the restart item
// again in the current language; ids, accelerators, marks and enabled states stay.
void retext_tray_menu(shell::App& app);

// What a click asks for.
struct TrayAction {
  enum class Kind {
    Ignore,
    Capture,         // mode
    DelayedCapture,  // mode, seconds
    SaveLast,        // choose
    OpenRecent,      // capture_id
    KeepRecent,
    ClearRecent,
    OpenFolder,
    OpenSync,
    OpenSettings,  // section
    CheckUpdates,
    RestartUpdate,
    Quit,
  };
  Kind kind = Kind::Ignore;
  settings::CaptureMode mode = settings::CaptureMode::Region;
  std::uint32_t seconds = 0;
  bool choose = false;
  std::string capture_id;
  std::optional<std::string> section;
  bool operator==(const TrayAction&) const = default;
};

// The action of a clicked id: the fixed ids compared whole, "recent:" followed by a capture id,
// anything else ignored. Pure; any thread.
TrayAction tray_action_for(std::string_view id);

// Runs the action of the clicked item; never waits for slow work.
void on_tray_menu_event(shell::App& app, const std::string& id);

// Queues a blocking-pool task that waits 400 ms, then posts capture::start_capture with the mode.
void capture_from_tray(shell::App& app, settings::CaptureMode mode);
// Spawns the save of the last capture on the async runtime.
void save_last_from_tray(shell::App& app, bool choose);
// Asks, in a warning dialog of no window, whether to clear the recent captures; "Clear" runs
// the clear job on the blocking pool.
void confirm_clear_recent(shell::App& app);
// Opens the save folder in the file manager, creating it first. Any thread.
void open_folder_in_explorer(shell::App& app);
// Spawns an update check on the async runtime.
void check_updates_from_tray(shell::App& app);
// Installs a downloaded update (the process then ends); success when none was waiting.
Status restart_to_update_now(shell::App& app);

// Thread body: stores `keepHistory` through the settings change sequence under the write lock,
// logs a failure, and refreshes the Recent captures submenu either way.
void keep_recent_from_tray(shell::App& app, bool keep);

// Registers the back end's one listener of `update:ready`, which posts show_restart_to_update
// with the version. Any thread.
void on_update_ready(shell::App& app);
// The version an `update:ready` payload carries: the JSON string, else "".
std::string update_ready_version(const shell::Json& payload);
// Puts `restart-update` at the top of the menu (or re-texts it), then shows the update toast
// unless a window of the program is visible.
void show_restart_to_update(shell::App& app, const std::string& version);
// "Restart to update to {0}" translated, with the version for every "{0}". Any thread.
std::string restart_to_update_text(shell::App& app, std::string_view version);

}  // namespace tr::app
