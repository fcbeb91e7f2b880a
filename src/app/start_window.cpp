/*
 * Fills in the settings of a borderless, transparent window that stays on top and out of the
 * taskbar; it creates nothing, so the caller gets a plain value to pass on.
 */
#include "app/start_window.h"

namespace tr::app {

shell::WindowSettings start_window() {
  shell::WindowSettings window;
  window.label = "overlay";
  window.url = "overlay.html";
  window.title = "Tessarune capture";
  window.width = 800;
  window.height = 600;
  window.center = false;
  window.visible = false;
  window.transparent = true;
  window.decorations = false;
  window.shadow = false;
  window.resizable = false;
  window.maximizable = true;
  window.minimizable = true;
  window.closable = true;
  window.always_on_top = true;
  window.skip_taskbar = true;
  window.focus = true;
  window.focusable = true;
  return window;
}

}  // namespace tr::app
