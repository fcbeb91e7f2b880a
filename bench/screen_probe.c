// The screen as another X client sees it, for the shell benchmarks in this folder. Build:
//   cc -O2 -o screen_probe bench/screen_probe.c -lX11 -lXext -lXtst
// Commands (times in milliseconds on stdout):
//   floor N                   grabs the whole root window N times with MIT-SHM: the median
//   press [--loupe] KEY       presses KEY with XTest (or, for `-- command...`, starts the command)
//         [-- command...]     and watches rows of the screen: the delay until they show the
//                             same picture dimmed, and with --loupe until the magnifier card
//                             appears beside the pointer; then presses Escape and waits for the
//                             screen to come back. Prints "dimmed complete" (complete -1 without
//                             --loupe, both -1 on a time-out).
//   save LOG DIR -- command   starts the command, waits for the overlay's "frame on screen"
//                             line added to LOG, presses Ctrl+S and waits for a .png renamed
//                             into DIR. Prints "ready total bytes".
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

enum { kRows = 9, kTimeoutMs = 10000 };

static Display* dpy;
static Window root;
static int width, height;

static double now_ms(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static void nap_ms(double ms) {
  struct timespec t = {0, (long)(ms * 1e6)};
  nanosleep(&t, NULL);
}

static XImage* shm_image(int w, int h, XShmSegmentInfo* info) {
  XImage* image = XShmCreateImage(dpy, DefaultVisual(dpy, DefaultScreen(dpy)),
                                  DefaultDepth(dpy, DefaultScreen(dpy)), ZPixmap, NULL, info, w, h);
  info->shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * h, IPC_CREAT | 0600);
  info->shmaddr = image->data = shmat(info->shmid, NULL, 0);
  info->readOnly = False;
  XShmAttach(dpy, info);
  XSync(dpy, False);
  shmctl(info->shmid, IPC_RMID, NULL);  // gone once both sides detach
  return image;
}

static int by_value(const void* a, const void* b) {
  double x = *(const double*)a, y = *(const double*)b;
  return (x > y) - (x < y);
}

static void key(const char* names) {  // "ctrl+s": each key down in order, then up in reverse
  char copy[64];
  KeyCode codes[4];
  int n = 0;
  snprintf(copy, sizeof copy, "%s", names);
  for (char* word = strtok(copy, "+"); word && n < 4; word = strtok(NULL, "+")) {
    KeySym sym = strcmp(word, "ctrl") == 0 ? XK_Control_L : XStringToKeysym(word);
    codes[n++] = XKeysymToKeycode(dpy, sym);
  }
  for (int i = 0; i < n; ++i) XTestFakeKeyEvent(dpy, codes[i], True, CurrentTime);
  for (int i = n - 1; i >= 0; --i) XTestFakeKeyEvent(dpy, codes[i], False, CurrentTime);
  XSync(dpy, False);
}

static pid_t spawn(char** argv) {
  pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], argv);
    _exit(127);
  }
  return pid;
}

// Reads one row of the screen into `out` as 0xRRGGBB words.
static void read_row(XImage* row, int x, int y, unsigned* out) {
  XShmGetImage(dpy, root, row, x, y, AllPlanes);
  for (int i = 0; i < row->width; ++i) out[i] = XGetPixel(row, i, 0) & 0xffffff;
}

static int sum(unsigned p) { return (p >> 16 & 255) + (p >> 8 & 255) + (p & 255); }

// The share of the pixels bright enough to tell that now show between 10% and 80% of their
// brightness before: the picture under a dark veil (black or white windows do not count); -1
// when too few are bright enough.
static double dimmed_share(const unsigned* before, const unsigned* now, int n) {
  int seen = 0, dim = 0;
  for (int i = 0; i < n; ++i) {
    int b = sum(before[i]), c = sum(now[i]);
    if (b < 120) continue;
    ++seen;
    if (c * 10 >= b && c * 10 <= b * 8) ++dim;
  }
  return seen * 4 >= n ? (double)dim / seen : -1;
}

// The share of the pixels with a channel changed by more than 24.
static double changed_share(const unsigned* before, const unsigned* now, int n) {
  int changed = 0;
  for (int i = 0; i < n; ++i)
    for (int shift = 0; shift < 24; shift += 8)
      if (abs((int)(before[i] >> shift & 255) - (int)(now[i] >> shift & 255)) > 24) {
        ++changed;
        break;
      }
  return (double)changed / n;
}

static int floor_grab(int count) {
  XShmSegmentInfo info;
  XImage* image = shm_image(width, height, &info);
  double* samples = calloc(count, sizeof *samples);
  for (int i = 0; i < count; ++i) {
    double start = now_ms();
    XShmGetImage(dpy, root, image, 0, 0, AllPlanes);
    samples[i] = now_ms() - start;
  }
  qsort(samples, count, sizeof *samples, by_value);
  printf("%.1f\n", samples[count / 2]);
  return 0;
}

static int press(int argc, char** argv) {
  int loupe = argc > 0 && strcmp(argv[0], "--loupe") == 0;
  argc -= loupe, argv += loupe;
  if (argc < 1) return 2;
  // The pointer on open wallpaper of the pictures the scripts draw (a window or an outline
  // under it would hide the magnifier), at one of two places, not the one it is at: the page may
  // show its last picture, magnifier and all, for a moment when it comes back. Two rows of the
  // magnifier card, 32 to 164 px right of the pointer: through the middle of its magnified
  // square (98 px below the pointer) and through the card under the square (169 px below).
  Window unused_window;
  int at_x = 0, unused;
  unsigned unused_mask;
  XQueryPointer(dpy, root, &unused_window, &unused_window, &at_x, &unused, &unused, &unused, &unused_mask);
  const int px = at_x == width / 2 ? width * 35 / 100 : width / 2, py = height * 72 / 100;
  enum { lw = 132 };
  const int lx = px + 32, ly[2] = {py + 98, py + 169};
  XWarpPointer(dpy, None, root, 0, 0, 0, 0, px, py);
  XSync(dpy, False);
  nap_ms(100);

  XShmSegmentInfo info, loupe_info;
  XImage* row = shm_image(width, 1, &info);
  XImage* loupe_row = shm_image(lw, 1, &loupe_info);
  unsigned *before = calloc((size_t)kRows * width, 4), *now = calloc((size_t)kRows * width, 4);
  unsigned loupe_before[2 * lw], loupe_dim[2 * lw], loupe_now[2 * lw];
  for (int r = 0; r < 2; ++r) read_row(loupe_row, lx, ly[r], loupe_before + r * lw);
  for (int r = 0; r < kRows; ++r) read_row(row, 0, height * (r + 1) / (kRows + 1), before + r * width);

  pid_t child = 0;
  double start = now_ms(), dimmed = -1, complete = -1;
  if (strcmp(argv[0], "--") == 0)
    child = spawn(argv + 1);
  else
    key(argv[0]);
  while (now_ms() - start < kTimeoutMs) {
    if (dimmed < 0) {
      int all = 1;
      for (int r = 0; r < kRows && all; ++r) {
        read_row(row, 0, height * (r + 1) / (kRows + 1), now + r * width);
        all = dimmed_share(before + r * width, now + r * width, width) >= 0.8;
      }
      if (all) {
        dimmed = now_ms() - start;
        for (int r = 0; r < 2; ++r) read_row(loupe_row, lx, ly[r], loupe_dim + r * lw);
        // The card may already be there: its row is then not the picture dimmed.
        const double share = dimmed_share(loupe_before, loupe_dim, 2 * lw);
        if (share >= 0 && share < 0.5) complete = dimmed;
        if (!loupe || complete >= 0) break;
      }
    } else {
      for (int r = 0; r < 2; ++r) read_row(loupe_row, lx, ly[r], loupe_now + r * lw);
      if (changed_share(loupe_dim, loupe_now, 2 * lw) >= 0.6) {
        complete = now_ms() - start;
        break;
      }
    }
    nap_ms(1);
  }
  if (dimmed < 0 || (loupe && complete < 0)) fprintf(stderr, "screen_probe: the screen did not change as expected\n");
  printf("%.1f %.1f\n", dimmed, loupe ? complete : -1);
  fflush(stdout);

  // Escape, then wait until the screen shows the picture from before again.
  key("Escape");
  for (double until = now_ms() + kTimeoutMs; now_ms() < until; nap_ms(20)) {
    read_row(row, 0, height / 2, now);
    if (changed_share(before + (kRows / 2) * width, now, width) < 0.01) break;
  }
  if (child > 0) {
    for (int i = 0; i < 200 && waitpid(child, NULL, WNOHANG) == 0; ++i) nap_ms(10);
    if (waitpid(child, NULL, WNOHANG) == 0) kill(child, SIGKILL), waitpid(child, NULL, 0);
  }
  return dimmed < 0;
}

static long file_size(const char* path) {
  struct stat st;
  return stat(path, &st) == 0 ? (long)st.st_size : -1;
}

static int save(const char* log, const char* dir, char** command) {
  int watch = inotify_init1(IN_NONBLOCK);
  if (watch < 0 || inotify_add_watch(watch, dir, IN_MOVED_TO | IN_CLOSE_WRITE) < 0) return 2;
  long seen = file_size(log);
  double start = now_ms(), ready = -1;
  pid_t child = spawn(command);
  char text[65536], events[4096], path[PATH_MAX];
  while (ready < 0 && now_ms() - start < kTimeoutMs) {
    FILE* f = fopen(log, "r");
    if (f && fseek(f, seen, SEEK_SET) == 0) {
      size_t n = fread(text, 1, sizeof text - 1, f);
      text[n] = 0;
      if (strstr(text, "frame on screen after overlay shown")) ready = now_ms() - start;
    }
    if (f) fclose(f);
    if (ready < 0) nap_ms(1);
  }
  waitpid(child, NULL, 0);
  if (ready < 0) {
    fprintf(stderr, "screen_probe: no frame on screen in %s\n", log);
    return 1;
  }
  key("ctrl+s");
  for (const double pressed = now_ms(); now_ms() - pressed < kTimeoutMs;) {
    ssize_t n = read(watch, events, sizeof events);
    for (char* p = events; n > 0 && p < events + n;) {
      struct inotify_event* e = (struct inotify_event*)p;
      size_t len = e->len ? strlen(e->name) : 0;
      if (len > 4 && e->name[0] != '.' && strcmp(e->name + len - 4, ".png") == 0) {
        double total = now_ms() - start;
        snprintf(path, sizeof path, "%s/%s", dir, e->name);
        printf("%.1f %.1f %ld\n", ready, total, file_size(path));
        return 0;
      }
      p += sizeof *e + e->len;
    }
    nap_ms(1);
  }
  fprintf(stderr, "screen_probe: no PNG in %s\n", dir);
  return 1;
}

int main(int argc, char** argv) {
  if (argc < 2 || !(dpy = XOpenDisplay(NULL)) || !XShmQueryExtension(dpy)) {
    fprintf(stderr, "usage: screen_probe floor N | press [--loupe] KEY|-- command... | save LOG DIR -- command...\n"
                    "(needs an X display with MIT-SHM)\n");
    return 2;
  }
  root = DefaultRootWindow(dpy);
  width = DisplayWidth(dpy, DefaultScreen(dpy));
  height = DisplayHeight(dpy, DefaultScreen(dpy));
  if (strcmp(argv[1], "floor") == 0) return floor_grab(argc > 2 ? atoi(argv[2]) : 20);
  if (strcmp(argv[1], "press") == 0) return press(argc - 2, argv + 2);
  if (strcmp(argv[1], "save") == 0 && argc > 5 && strcmp(argv[4], "--") == 0)
    return save(argv[2], argv[3], argv + 5);
  return 2;
}
