// Showing a file selected in the file manager: org.freedesktop.FileManager1.ShowItems, which
// Nautilus, Dolphin, Nemo, Caja, Thunar and others offer; the folder through xdg-open otherwise,
// watched for a moment so that a desktop with nothing to open a folder with is told apart.
#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

#include "base/log.h"
#include "platform/linux/child_reaper.h"
#include "platform/opener.h"

extern char** environ;

namespace tr::platform {

namespace {

constexpr int kCallTimeoutMs = 3000;

// How long xdg-open is watched: it gives up at once when it finds nothing to open a folder with,
// and one still running then is starting a file manager (it may run it in the foreground).
constexpr auto kOpenerWatch = std::chrono::milliseconds(1500);
constexpr auto kOpenerPoll = std::chrono::milliseconds(20);

// The reason, in the user's words, that "Couldn't open the folder (…)." gives.
constexpr const char* kNoFileManager = "no file manager was found";

// Hands the folder to xdg-open (an argument vector, no shell) and answers whether it took it.
Status open_folder(const std::string& uri) {
  std::string program = "xdg-open";
  char* argv[] = {program.data(), const_cast<char*>(uri.c_str()), nullptr};
  pid_t pid = 0;
  if (const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ); error != 0) {
    log::info("tessarune_lib", "xdg-open could not be started: {}",
              std::error_code(error, std::generic_category()).message());
    return fail(kNoFileManager);
  }
  const auto until = std::chrono::steady_clock::now() + kOpenerWatch;
  int status = 0;
  while (true) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) return {};  // not ours to watch any more: it went its way
    if (std::chrono::steady_clock::now() >= until) {
      reap_in_background(pid);
      return {};
    }
    std::this_thread::sleep_for(kOpenerPoll);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
  log::info("tessarune_lib", "xdg-open did not open {} (status {})", uri, status);
  return fail(kNoFileManager);
}

std::string file_uri(const std::filesystem::path& path) {
  std::unique_ptr<gchar, decltype(&g_free)> uri(
      g_filename_to_uri(path.c_str(), nullptr, nullptr), &g_free);
  return uri ? std::string(uri.get()) : std::string();
}

// Asks the session's file manager to show the file selected; answers why it could not.
Status show_items(const std::string& uri) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!bus) {
    std::string reason = error ? error->message : "no session bus";
    if (error) g_error_free(error);
    return fail(reason);
  }
  GVariantBuilder uris;
  g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&uris, "s", uri.c_str());
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
      "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
      G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
  g_object_unref(bus);
  if (!reply) {
    std::string reason = error ? error->message : "no answer";
    if (error) g_error_free(error);
    return fail(reason);
  }
  g_variant_unref(reply);
  return {};
}

}  // namespace

Status show_file_in_folder(const std::filesystem::path& file) {
  const std::string uri = file_uri(file);
  if (uri.empty()) return fail("not a local file");
  auto shown = show_items(uri);
  if (shown) return {};
  log::info("tessarune_lib", "no file manager shows files selected ({}); opening the folder",
            shown.error());
  return open_folder(file_uri(file.parent_path()));
}

}  // namespace tr::platform
