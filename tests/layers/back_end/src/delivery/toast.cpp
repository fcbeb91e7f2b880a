#include <string>

#include <X11/Xlib.h>
