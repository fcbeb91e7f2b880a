// A small X client that stands in for an application the Send menu starts. It opens one window
// with the given title, takes the keyboard focus (at once, after a pause, or once a file
// exists), and writes to its record file what happened: "focused", each key press as
// "key <keysym> <state>", and, on Ctrl+V, "clipboard <bytes>" after reading the clipboard as
// image/png into "<record>.png". SIGUSR1 makes it take the focus again (another "focused").
// With --touch it only creates the file and exits, as a second instance that hands over to the
// running one would.
//
// With --serve <fifo> it is an instance that others hand starts over to, as a browser is for the
// starter scripts of web apps: it opens no window until a line arrives on the FIFO, the
// startup id of the start ("request <id>"), and then, after the pause, shows a new window for it
// (the first, third, … request) or activates its first window again (the others), marks that
// window with the id in _NET_STARTUP_ID as toolkits do, and takes the focus ("focused <id>").
// Its key and clipboard lines end with " in <id>", the id of the window they arrived in.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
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
  std::string serve;
};

std::ofstream g_record;
volatile std::sig_atomic_t g_refocus = 0;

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


Window make_window(Display* display, const std::string& title) {
  const Window window =
      XCreateSimpleWindow(display, DefaultRootWindow(display), 40, 40, 240, 120, 0, 0, 0xdddddd);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), utf8, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                  static_cast<int>(title.size()));
  XStoreName(display, window, title.c_str());
  const unsigned long pid = static_cast<unsigned long>(getpid());
  XChangeProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL, 32,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
  XSelectInput(display, window, KeyPressMask | StructureNotifyMask | PropertyChangeMask);
  return window;
}

void show(Display* display, Window window) {
  XMapRaised(display, window);
  XEvent event;
  do XWindowEvent(display, window, StructureNotifyMask, &event);
  while (event.type != MapNotify);
}

void mark_started(Display* display, Window window, const std::string& startup_id) {
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  XChangeProperty(display, window, XInternAtom(display, "_NET_STARTUP_ID", False), utf8, 8,
                  PropModeReplace, reinterpret_cast<const unsigned char*>(startup_id.data()),
                  static_cast<int>(startup_id.size()));
}

void take_focus(Display* display, Window window) {
  XRaiseWindow(display, window);
  XSetInputFocus(display, window, RevertToParent, CurrentTime);
  XSync(display, False);
}

// Records keys and pastes in the windows until a minute has passed; `where` names the window an
// event arrived in for its line ("" or " in <id>").
template <class Where, class Idle>
void record_input(Display* display, const std::string& record, Where where, Idle idle) {
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom png = XInternAtom(display, "image/png", False);
  const Atom slot = XInternAtom(display, "FAKE_APP_PASTE", False);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < end) {
    idle();
    if (!XPending(display)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    XEvent event;
    XNextEvent(display, &event);
    if (event.type == KeyPress) {
      const KeySym sym = XLookupKeysym(&event.xkey, 0);
      const char* name = XKeysymToString(sym);
      note(std::string("key ") + (name ? name : "?") + " " + std::to_string(event.xkey.state) +
           where(event.xkey.window));
      if (sym == XK_v && (event.xkey.state & ControlMask))
        XConvertSelection(display, clipboard, png, slot, event.xkey.window, event.xkey.time);
    } else if (event.type == SelectionNotify) {
      const Window window = event.xselection.requestor;
      if (event.xselection.property == None) {
        note("clipboard none" + where(window));
        continue;
      }
      const auto bytes = read_selection(display, window, slot);
      std::ofstream(record + ".png", std::ios::binary)
          .write(reinterpret_cast<const char*>(bytes.data()),
                 static_cast<std::streamsize>(bytes.size()));
      note("clipboard " + std::to_string(bytes.size()) + where(window));
    }
  }
}

int run_alone(Display* display, const Options& options) {
  const Window window = make_window(display, options.title);
  show(display, window);
  if (options.focus_delay_ms > 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(options.focus_delay_ms));
  while (!options.focus_when.empty() && access(options.focus_when.c_str(), F_OK) != 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  take_focus(display, window);
  note("focused");
  record_input(
      display, options.record, [](Window) { return std::string(); },
      [&] {
        if (!g_refocus) return;
        g_refocus = 0;
        take_focus(display, window);
        note("focused");
      });
  return 0;
}

int serve(Display* display, const Options& options) {
  // Open for writing too, so that the FIFO never reads as ended between two starters.
  const int requests = open(options.serve.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (requests < 0) {
    note("no fifo");
    return 1;
  }
  std::vector<Window> windows;
  std::map<Window, std::string> ids;
  std::string pending;
  int served = 0;
  auto handle = [&](const std::string& id) {
    note("request " + id);
    if (options.focus_delay_ms > 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(options.focus_delay_ms));
    Window window = 0;
    if (served % 2 == 0 || windows.empty()) {
      window = make_window(display, options.title + " " + std::to_string(served + 1));
      if (!id.empty()) mark_started(display, window, id);
      show(display, window);
      windows.push_back(window);
    } else {
      window = windows.front();
      if (!id.empty()) mark_started(display, window, id);
    }
    ids[window] = id;
    take_focus(display, window);
    note("focused " + id);
    ++served;
  };
  note("serving");
  record_input(
      display, options.record,
      [&](Window window) {
        const auto it = ids.find(window);
        return " in " + (it == ids.end() ? std::string("?") : it->second);
      },
      [&] {
        char chunk[512];
        for (ssize_t got; (got = read(requests, chunk, sizeof chunk)) > 0;)
          pending.append(chunk, static_cast<std::size_t>(got));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
          const std::string id = pending.substr(0, end);
          pending.erase(0, end + 1);
          handle(id);
        }
      });
  close(requests);
  return 0;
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
    else if (key == "--serve")
      options.serve = value;
  }
  if (!options.touch.empty()) {
    std::ofstream(options.touch) << getpid() << '\n';
    return 0;
  }
  g_record.open(options.record, std::ios::app);
  note("pid " + std::to_string(getpid()));
  std::signal(SIGUSR1, [](int) { g_refocus = 1; });
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    note("no display");
    return 1;
  }
  const int status = options.serve.empty() ? run_alone(display, options) : serve(display, options);
  XCloseDisplay(display);
  return status;
}
