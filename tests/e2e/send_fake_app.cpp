// A small X client that stands in for an application the Send menu starts. It opens one window
// with the given title, takes the keyboard focus (at once, after a pause, or once a file
// exists), and writes to its record file what happened: "focused", each key press as
// "key <keysym> <state>", and, on Ctrl+V, "clipboard <bytes>" after reading the clipboard as
// image/png into "<record>.png". With --touch it only creates the file and exits, as a second
// instance that hands over to the running one would.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
  std::string record;
  std::string title = "Fake app";
  int focus_delay_ms = 0;
  std::string focus_when;
  std::string touch;
};

std::ofstream g_record;

void note(const std::string& line) {
  g_record << line << '\n';
  g_record.flush();
}

std::vector<unsigned char> read_selection(Display* display, Window window, Atom property) {
  std::vector<unsigned char> out;
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type,
                     &format, &count, &after, &data);
  const Atom incr = XInternAtom(display, "INCR", False);
  if (type != incr) {
    if (data) out.assign(data, data + count * (format / 8));
    if (data) XFree(data);
    return out;
  }
  if (data) XFree(data);
  // Incremental transfer: each new value of the property is the next chunk; an empty one ends.
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type != PropertyNotify || event.xproperty.atom != property ||
        event.xproperty.state != PropertyNewValue)
      continue;
    data = nullptr;
    XGetWindowProperty(display, window, property, 0, 0x1fffffff, True, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    const std::size_t bytes = count * (format / 8);
    if (data) {
      out.insert(out.end(), data, data + bytes);
      XFree(data);
    }
    if (bytes == 0) return out;
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const std::string value = argv[i + 1];
    if (key == "--record")
      options.record = value;
    else if (key == "--title")
      options.title = value;
    else if (key == "--focus-delay-ms")
      options.focus_delay_ms = std::stoi(value);
    else if (key == "--focus-when")
      options.focus_when = value;
    else if (key == "--touch")
      options.touch = value;
  }
  if (!options.touch.empty()) {
    std::ofstream(options.touch) << getpid() << '\n';
    return 0;
  }
  g_record.open(options.record, std::ios::app);
  note("pid " + std::to_string(getpid()));
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    note("no display");
    return 1;
  }
  const Window root = DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(display, root, 40, 40, 240, 120, 0, 0, 0xdddddd);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(options.title.data()),
                  static_cast<int>(options.title.size()));
  XStoreName(display, window, options.title.c_str());
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask | PropertyChangeMask);
  XMapRaised(display, window);
  for (;;) {
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == MapNotify) break;
  }
  if (options.focus_delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(options.focus_delay_ms));
  while (!options.focus_when.empty() && access(options.focus_when.c_str(), F_OK) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
  note("focused");

  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom png = XInternAtom(display, "image/png", False);
  const Atom slot = XInternAtom(display, "FAKE_APP_PASTE", False);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    if (!XPending(display)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) {
      const KeySym sym = XLookupKeysym(&event.xkey, 0);
      const char* name = XKeysymToString(sym);
      note(std::string("key ") + (name ? name : "?") + " " + std::to_string(event.xkey.state));
      if (sym == XK_v && (event.xkey.state & ControlMask))
        XConvertSelection(display, clipboard, png, slot, window, event.xkey.time);
    } else if (event.type == SelectionNotify) {
      if (event.xselection.property == None) {
        note("clipboard none");
        continue;
      }
      const auto bytes = read_selection(display, window, slot);
      std::ofstream(options.record + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      note("clipboard " + std::to_string(bytes.size()));
    }
  }
  XCloseDisplay(display);
  return 0;
}
