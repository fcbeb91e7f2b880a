/*
 * Opens and closes the heads-up windows and gathers what their placement depends on.
 * open_capture_hud looks up the display's scale, shortens the area and computes the placement on
 * the calling thread, then hands the result to the main thread, where open_now clears the old
 * windows and builds the new ones. Called from another thread, opening and closing only post the
 * work, so they can return before it is done. The caller has to grab the returned area, because
 * the windows are placed around that one.
 */
#include "editor/scroll/hud_windows.h"

#include <cmath>

#include "base/log.h"
#include "capture/window_geometry.h"
#include "editor/scroll/hud_placement.h"
#include "editor/scroll/hud_texts.h"
#include "settings/prefs.h"

namespace tr::editor::scroll {

namespace {

constexpr const char* kLog = "tessarune_lib::scroll";
constexpr double kRingWidth = 4;  // the outline window's ring, logical pixels
// The corners of the panel's and the strip's cards, which fill their windows (scroll/hud.css).
constexpr double kPanelRadius = 16;
constexpr double kStripRadius = 12;

// The flags every heads-up window shares with the toast: transparent, undecorated, above the
// others, fixed in size, out of the taskbar, not focused when shown, on every desktop.
shell::WindowSettings hud_window(const char* label, const std::string& url, const ScreenRect& r,
                                 double scale) {
  shell::WindowSettings s;
  s.label = label;
  s.url = url;
  s.title = "Tessarune";
  // Physical values are divided back to logical ones: a panel 840 pixels wide at scale 2 becomes
  // 420. build sets the physical rectangle itself afterwards.
  s.x = r.x / scale;
  s.y = r.y / scale;
  s.width = r.width / scale;
  s.height = r.height / scale;
  s.visible = false;  // shown without taking the focus once placed
  s.resizable = false;
  s.decorations = false;
  s.transparent = true;
  s.always_on_top = true;
  s.focus = false;
  s.skip_taskbar = true;
  s.all_workspaces = true;
  s.shadow = false;
  s.maximizable = false;
  s.minimizable = false;
  return s;
}

void build(shell::App& app, shell::WindowSettings settings, const ScreenRect& rect, double scale,
           const char* failure) {
  auto made = app.create_window(settings);
  if (!made) {
    // A failure ends only this window; open_now carries on with the others.
    log::warn(kLog, failure, made.error());
    return;
  }
  // Set while the window is still hidden, so it doesn't visibly jump from the divided values to
  // the physical rectangle.
  capture::set_window_geometry(**made, capture::WindowGeometry{rect, scale});
  (*made)->show_inactive();
}

void close_now(shell::App& app, const HudLabels& labels) {
  // Windows are found by label, so no handles have to be kept between opening and closing. The
  // strip's label is null for a burst and is skipped.
  for (const char* label : {labels.outline, labels.panel, labels.strip}) {
    if (!label) continue;
    if (shell::Window* window = app.window(label)) window->destroy();
  }
}

void open_now(shell::App& app, const HudPlacement& p, const HudLabels& labels, double scale) {
  // The new windows reuse these labels, so any older holders have to go first.
  close_now(app, labels);
  shell::WindowSettings outline = hud_window(labels.outline, p.outline_url, p.outline, scale);
  // Clicks pass through to what lies under the outline. The panel below doesn't get this flag,
  // since its buttons have to receive them.
  outline.click_through = true;
  outline.ring = kRingWidth;
  build(app, outline, p.outline, scale, "couldn't show the scrolling outline: {}");

  shell::WindowSettings panel = hud_window(labels.panel, p.panel_url, p.panel, scale);
  panel.outline = shell::WindowOutline{0, kPanelRadius};
  build(app, panel, p.panel, scale, "couldn't show the scrolling panel: {}");

  // Both tests are needed: the label is null when the feature has no strip, and the rectangle is
  // absent when neither side had room.
  if (labels.strip && p.strip) {
    shell::WindowSettings strip = hud_window(labels.strip, p.strip_url, *p.strip, scale);
    strip.click_through = true;
    strip.outline = shell::WindowOutline{0, kStripRadius};
    build(app, strip, *p.strip, scale, "couldn't show the scrolling preview: {}");
  }
}

// Runs the window work on the main thread: at once when called there, else posted.
template <class Work>
void on_main(shell::App& app, Work work) {
  // Posted work may run after the caller has returned, so callers capture the placement and labels
  // by value. The app is captured by reference and has to outlive the posted work.
  if (app.is_main_thread()) {
    work();
    return;
  }
  app.post_main(std::move(work));
}

}  // namespace

std::optional<platform::DisplayInfo> monitor_info_at(shell::App&, std::int32_t x, std::int32_t y) {
  auto displays = platform::list_displays();
  if (!displays) return std::nullopt;
  for (const auto& d : *displays)
    if (d.bounds.x == x && d.bounds.y == y) return d;
  return std::nullopt;
}

std::string toolbar_look_text(shell::App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return "light-frosted";
  auto look = prefs->read(
      [](const settings::Settings& s) { return std::string(settings::name_of(s.toolbar_look)); });
  return look ? *look : "light-frosted";
}

std::optional<std::string> region_shortcut_label(shell::App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return std::nullopt;
  auto shortcut = prefs->read([](const settings::Settings& s) { return s.shortcuts.region; });
  // The first test catches a failed read, the second a shortcut that isn't set.
  if (!shortcut || !*shortcut) return std::nullopt;
  return shortcut_label(**shortcut);
}

DisplayArea open_capture_hud(shell::App& app, const DisplayArea& area, const HudLabels& labels) {
  const auto display = monitor_info_at(app, area.origin_x, area.origin_y);
  // A display that was moved or unplugged since the area was recorded isn't found, and 1.0 then
  // stands in. This also keeps a zero scale out of the divisions in hud_window.
  const double scale = display && display->scale > 0 ? display->scale : 1.0;
  // Shortening comes before placing, so that place_hud finds the room this makes below the area.
  const DisplayArea grabbed = keep_panel_outside(area, scale);
  const HudPlacement placement =
      place_hud(grabbed, scale, labels, toolbar_look_text(app), region_shortcut_label(app));
  on_main(app, [&app, placement, labels, scale] { open_now(app, placement, labels, scale); });
  return grabbed;
}

void close_hud_windows(shell::App& app, const HudLabels& labels) {
  on_main(app, [&app, labels] { close_now(app, labels); });
}

}  // namespace tr::editor::scroll
