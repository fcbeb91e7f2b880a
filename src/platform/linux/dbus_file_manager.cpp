// Showing a file selected in the file manager: org.freedesktop.FileManager1.ShowItems, which
// Nautilus, Dolphin, Nemo, Caja, Thunar and others offer; the folder through xdg-open otherwise.
#include <gio/gio.h>

#include <memory>
#include <string>

#include "base/log.h"
#include "platform/opener.h"

namespace tr::platform {

namespace {

constexpr int kCallTimeoutMs = 3000;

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
  return open_uri(file_uri(file.parent_path()));
}

}  // namespace tr::platform
