// The desktop's scale as the toolkit applies it. Windows are laid out in toolkit units of a whole
// window scale (device pixels per unit), and the web engine zooms every page by the toolkit's
// font resolution over 96 dots per inch; a logical pixel (the pages' CSS pixel) is therefore
// window scale × resolution / 96 device pixels. The pure functions: any thread. The published
// scale: written on the main thread, read on any.
#pragma once

#include <optional>

namespace tr::shell {

// The engine's page zoom for a font resolution in dots per inch: resolution / 96; 1 when the
// resolution is no positive finite number (the toolkit's "not set").
double text_zoom(double resolution);

// Device pixels per logical pixel: the window scale (1 when below 1) times text_zoom(resolution).
double desktop_scale(int window_scale, double resolution);

// The scale the running toolkit applies now, as its main thread last published it; none while
// nothing was published (no toolkit runs in this process).
std::optional<double> published_desktop_scale();
void publish_desktop_scale(double scale);

}  // namespace tr::shell
