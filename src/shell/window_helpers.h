// Opening a page window, and replacing a window only once the old one is gone.
#pragma once

#include <string>

#include "shell/app.h"

namespace tr::shell {

// Main thread. Brings an existing window of that label forward, or builds a centred, fixed-size
// window on the page; answers the new window, or null (also when building failed, which is
// logged as "could not open {label}: {failure}").
shell::Window* open_app_window(shell::App& app, const std::string& label, const std::string& page,
                               const std::string& title, double width, double height);

// Any thread but the main one. Destroys the window of that label outright and waits until it
// is gone, at most one second ("the {} window didn't close in time to be replaced").
void close_window_and_wait(shell::App& app, const std::string& label);

}  // namespace tr::shell
