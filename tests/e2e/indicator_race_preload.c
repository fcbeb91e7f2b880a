/* Preloaded into the program by the tray test to decide a start-up race of the tray indicator
 * (libayatana-appindicator) one way: the indicator asks for its session bus connection and
 * watches for the StatusNotifier watcher at the same time, and here its first bus request is
 * held until the watch has answered and the indicator has handled that answer. Later requests,
 * and every other library's, go to GIO unchanged. Writes "indicator race: watcher answered
 * first" to standard error once it has decided the race. Children of the program do not inherit
 * it. Main thread only, as the indicator's calls are. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <gio/gio.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef void (*BusGet)(GBusType, GCancellable*, GAsyncReadyCallback, gpointer);
typedef guint (*WatchName)(GBusType, const gchar*, GBusNameWatcherFlags, GBusNameAppearedCallback,
                           GBusNameVanishedCallback, gpointer, GDestroyNotify);

typedef void (*AnyFunction)(void);

/* Whether the function is the indicator library's. */
static gboolean from_indicator(AnyFunction function) {
  union {
    AnyFunction function;
    void* address;
  } code = {function};
  Dl_info info;
  return function && dladdr(code.address, &info) && info.dli_fname &&
         strstr(info.dli_fname, "libayatana-appindicator") != NULL;
}

static BusGet real_bus_get(void) {
  static BusGet real = NULL;
  if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "g_bus_get");
  return real;
}

static gboolean held_once = FALSE;
static gboolean holding = FALSE;
static GBusType held_type;
static GCancellable* held_cancellable;
static GAsyncReadyCallback held_callback;
static gpointer held_data;
static GBusNameAppearedCallback indicator_appeared;

void g_bus_get(GBusType type, GCancellable* cancellable, GAsyncReadyCallback callback,
               gpointer data) {
  if (!held_once && from_indicator((AnyFunction)callback)) {
    held_once = holding = TRUE;
    held_type = type;
    held_cancellable = cancellable;
    held_callback = callback;
    held_data = data;
    return;
  }
  real_bus_get()(type, cancellable, callback, data);
}

static void on_appeared(GDBusConnection* connection, const gchar* name, const gchar* owner,
                        gpointer data) {
  const gboolean was_holding = holding;
  indicator_appeared(connection, name, owner, data);
  if (was_holding) {
    holding = FALSE;
    fprintf(stderr, "indicator race: watcher answered first\n");
    real_bus_get()(held_type, held_cancellable, held_callback, held_data);
  }
}

guint g_bus_watch_name(GBusType type, const gchar* name, GBusNameWatcherFlags flags,
                       GBusNameAppearedCallback appeared, GBusNameVanishedCallback vanished,
                       gpointer data, GDestroyNotify free_data) {
  static WatchName real = NULL;
  if (!real) *(void**)(&real) = dlsym(RTLD_NEXT, "g_bus_watch_name");
  if (!indicator_appeared && from_indicator((AnyFunction)appeared) &&
      g_strcmp0(name, "org.kde.StatusNotifierWatcher") == 0) {
    indicator_appeared = appeared;
    appeared = on_appeared;
  }
  return real(type, name, flags, appeared, vanished, data, free_data);
}

__attribute__((constructor)) static void keep_to_this_process(void) { unsetenv("LD_PRELOAD"); }
