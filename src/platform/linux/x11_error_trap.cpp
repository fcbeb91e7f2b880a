#include "platform/linux/x11_error_trap.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

#include "base/log.h"

namespace tr::platform {

namespace {

std::mutex g_mutex;
std::map<Display*, unsigned char*> g_traps;  // a connection -> where its first error goes
XErrorHandler g_previous = nullptr;

int dispatch_error(Display* display, XErrorEvent* event) {
  XErrorHandler previous = nullptr;
  {
    std::lock_guard lock(g_mutex);
    if (auto it = g_traps.find(display); it != g_traps.end()) {
      if (*it->second == Success) *it->second = event->error_code;
      return 0;
    }
    previous = g_previous;
  }
  return previous ? previous(display, event) : 0;
}

}  // namespace

X11ErrorTrap::X11ErrorTrap(Display* display) : m_display(display) {
  std::lock_guard lock(g_mutex);
  if (!g_traps.emplace(display, &m_error).second) {
    log::error("tessarune_lib", "two X error traps on one connection");
    std::abort();
  }
  // Ours stays installed; should another handler have replaced it, that one becomes the one
  // the other connections' errors go to.
  if (XErrorHandler current = XSetErrorHandler(dispatch_error); current != dispatch_error)
    g_previous = current;
}

X11ErrorTrap::~X11ErrorTrap() {
  XSync(m_display, False);
  std::lock_guard lock(g_mutex);
  g_traps.erase(m_display);
}

unsigned char X11ErrorTrap::sync() {
  XSync(m_display, False);
  std::lock_guard lock(g_mutex);
  return std::exchange(m_error, static_cast<unsigned char>(Success));
}

}  // namespace tr::platform
