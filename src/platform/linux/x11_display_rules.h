// The rules that turn what the X server reports into display values. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/screen.h"

namespace tr::platform {

// The scale of every display: the "Xft.dpi" resource (from the server's resource string) divided
// by 96; 1.0 when it is missing, unreadable, or the quotient is not a positive normal float.
double scale_from_resources(std::string_view resources);

// The work area of the current desktop from the values of _NET_WORKAREA (x, y, width, height
// per desktop) and _NET_CURRENT_DESKTOP; none when they don't name one.
std::optional<ScreenRect> desktop_work_area(const std::vector<long>& workarea,
                                            std::optional<long> current_desktop);

// A display's work area: its bounds cut to the desktop's work area, or its bounds when there is
// none or the two don't overlap.
ScreenRect display_work_area(const ScreenRect& bounds, const std::optional<ScreenRect>& desktop);

}  // namespace tr::platform
