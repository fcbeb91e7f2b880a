// Children the program starts and does not wait for (a file manager, xdg-open, the keyboard
// settings): a detached thread collects each one's exit, so none stays a zombie.
#pragma once

#include <sys/types.h>

namespace tr::platform {

// Waits for `pid` on a thread of its own. Without a thread the child stays a zombie until the
// program ends; nothing else breaks.
void reap_in_background(pid_t pid);

}  // namespace tr::platform
