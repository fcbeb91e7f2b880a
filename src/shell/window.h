// Windows of the shell: created, found and addressed by label, one window per label.
// Window methods run on the main thread only; other threads post there through App::post_main.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/geometry.h"
#include "base/screen_frame.h"

namespace tr::shell {

// One display: bounds and work area in physical pixels of the virtual screen, and its scale
// (physical pixels per logical pixel, as shell/display_scale.h describes).
struct Display {
  std::string name;
  ScreenRect bounds;
  ScreenRect work_area;
  double scale = 1.0;
  bool primary = false;
};

enum class Theme { Light, Dark };

// Window events the shell reports besides destruction.
enum class WindowEvent { Moved, Resized, ScaleFactorChanged };

// A rounded rectangle within a window: `inset` in from every edge, with corners of `radius`
// (the page's pixels); the radius is at most half the rectangle's shorter side.
struct WindowOutline {
  double inset = 0;
  double radius = 0;
};

// How a window is built. Sizes and positions are logical pixels.
struct WindowSettings {
  std::string label;
  std::string url;  // a page of the embedded table, relative to the page origin ("overlay.html")
  std::string title;
  double width = 800, height = 600;
  std::optional<double> x, y;  // position on the virtual screen; none: placed by the window manager
  bool center = false;
  bool visible = true;
  bool transparent = false;
  // What a transparent window shows of itself. Where no compositing manager blends windows with
  // what lies beneath, the window is cut to this outline instead, and its page, marked with the
  // class "opaque" on its root element, paints everything within the outline itself.
  std::optional<WindowOutline> outline;
  // Clicks and the mouse wheel pass through the window to whatever lies beneath it.
  bool click_through = false;
  // The window shows only a ring this wide along its edges (the page's pixels): everything
  // inside the ring is cut out of the window, so what lies beneath shows, and is live, with or
  // without a compositing manager.
  std::optional<double> ring;
  bool decorations = true;
  bool shadow = true;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  // The smallest size the user may give the window, in logical pixels; none: no limit.
  std::optional<double> min_width, min_height;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool all_workspaces = false;  // shown on every virtual desktop
  bool focus = true;       // take the focus when first shown
  bool focusable = true;   // may ever take the keyboard focus
  std::optional<Theme> theme;  // none: follow the system
};

class Window {
 public:
  virtual ~Window() = default;

  virtual const std::string& label() const = 0;
  virtual std::uint64_t id() const = 0;  // unique for the life of the process

  virtual void show() = 0;           // show and take the focus (when focusable)
  virtual void show_inactive() = 0;  // show without taking the focus
  virtual void hide() = 0;
  virtual void focus() = 0;
  virtual bool is_visible() const = 0;
  // Destroys the window outright; its page cannot refuse. The Destroyed handlers run.
  virtual void destroy() = 0;

  virtual void set_title(const std::string& title) = 0;
  // Places the window on the rectangle, in logical pixels of the virtual screen.
  virtual void set_bounds(const LogicalRect& bounds) = 0;
  // Places the window over a display: the rectangle is relative to the display's top-left
  // corner, in logical pixels of that display.
  virtual void place_on(const Display& display, const LogicalRect& rect) = 0;
  // Lays the hidden page out at a display's size ahead of its first showing (physical pixels):
  // the window is mapped once, unseen, out of the way and letting every click through, then
  // hidden again by itself. Showing the window meanwhile ends this at once. Only before the
  // window's first showing; otherwise nothing happens.
  virtual void warm_up(std::uint32_t width, std::uint32_t height) = 0;
  virtual void set_theme(std::optional<Theme> theme) = 0;
  virtual void reload() = 0;
  virtual void navigate(const std::string& url) = 0;

  // Draws a picture beneath the page, scaled to fill the window; with a transparent page it
  // shows at once, before the page has painted anything. The window holds the frame (a copy,
  // sharing its pixels) until the backdrop is cleared or the window goes.
  virtual void set_backdrop(ScreenFrame frame) = 0;
  virtual void clear_backdrop() = 0;

  // Runs on the main thread when the window moves, changes size or changes scale factor (also
  // when the display arrangement changes under it).
  virtual void on_event(std::function<void(WindowEvent)> handler) = 0;

  // Runs when the window is destroyed, on the main thread.
  virtual void on_destroyed(std::function<void()> handler) = 0;

  // Runs on the main thread when the user asks to close the window (its close button, the
  // window manager's close, Alt+F4); answering true keeps the window open. A window destroyed
  // from code (destroy()) raises no close request.
  virtual void on_close_requested(std::function<bool()> handler) = 0;
};

}  // namespace tr::shell
