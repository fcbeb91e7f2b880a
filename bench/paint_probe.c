// Watches the X screen for bench/start_to_tray.sh: waits for a viewable top-level window whose
// title holds the given text, then reads its pixels every 2 ms until they are no longer all one
// colour (the first paint of its content). Prints "mapped <µs>" and "painted <µs>", wall-clock
// microseconds since the epoch, and ends; gives up after the limit (seconds, 20 by default).
// Built by the script: cc paint_probe.c -lX11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>
#include <time.h>

static long long now_us(void) {
  struct timeval tv;
  gettimeofday(&tv, NULL);
  return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

static int ignore_errors(Display* d, XErrorEvent* e) {
  (void)d, (void)e;
  return 0;  // a window may go away while we look at it
}

static int title_holds(Display* d, Window w, const char* text) {
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  Atom net_name = XInternAtom(d, "_NET_WM_NAME", False);
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* value = NULL;
  int found = 0;
  if (XGetWindowProperty(d, w, net_name, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &value) == Success && value) {
    found = strstr((char*)value, text) != NULL;
    XFree(value);
    if (found) return 1;
  }
  char* name = NULL;
  if (XFetchName(d, w, &name) && name) {
    found = strstr(name, text) != NULL;
    XFree(name);
  }
  return found;
}

static Window find_window(Display* d, const char* text) {
  Window root_return, parent, *children = NULL;
  unsigned int n = 0;
  Window found = 0;
  if (!XQueryTree(d, DefaultRootWindow(d), &root_return, &parent, &children, &n)) return 0;
  for (unsigned int i = n; i-- > 0 && !found;) {
    XWindowAttributes a;
    if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
        title_holds(d, children[i], text))
      found = children[i];
  }
  if (children) XFree(children);
  return found;
}

static int painted(Display* d, Window w) {
  XWindowAttributes a;
  if (!XGetWindowAttributes(d, w, &a) || a.width < 1 || a.height < 1) return 0;
  XImage* image = XGetImage(d, w, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
  if (!image) return 0;
  const unsigned long first = XGetPixel(image, 0, 0);
  int differs = 0;
  for (int y = 0; y < a.height && !differs; y += 2)
    for (int x = 0; x < a.width; x += 2)
      if (XGetPixel(image, x, y) != first) {
        differs = 1;
        break;
      }
  XDestroyImage(image);
  return differs;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: paint_probe TITLE-TEXT [LIMIT-SECONDS]\n");
    return 2;
  }
  const long long limit = now_us() + (argc > 2 ? atoll(argv[2]) : 20) * 1000000LL;
  Display* d = XOpenDisplay(NULL);
  if (!d) return 2;
  XSetErrorHandler(ignore_errors);
  const struct timespec pause = {0, 2000000};
  Window w = 0;
  while (!(w = find_window(d, argv[1]))) {
    if (now_us() > limit) return 1;
    nanosleep(&pause, NULL);
  }
  printf("mapped %lld\n", now_us());
  fflush(stdout);
  while (!painted(d, w)) {
    if (now_us() > limit) return 1;
    nanosleep(&pause, NULL);
  }
  printf("painted %lld\n", now_us());
  return 0;
}
