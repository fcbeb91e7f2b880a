// The drag starts from an invisible widget of our own: the web view's window is the shell's,
// and GTK only needs a widget on the right display plus the pointer that is held down.
#include "platform/drag_source.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "base/log.h"

namespace tr::platform {

namespace {

// Offers one file as a URI to whatever the user drops it on, and tells the caller how the drag
// ended. start_file_drag fills a DragSession and ties it to an invisible widget, whose signals
// drive the rest: on_begin sets the icon, on_data_get supplies the URI, and on_failed and on_end
// both lead to finish. The session lives as long as that widget, and its ended flag keeps the
// caller's handler to a single call.
struct DragSession {
  std::string uri;
  GdkPixbuf* icon = nullptr;
  DragEnded on_end;
  bool ended = false;
  ~DragSession() {
    if (icon) g_object_unref(icon);
  }
};

// After a failed drag GTK emits drag-failed and then drag-end, so this runs twice; the first call
// decides the answer. The flag is set before the handler runs, so a nested call returns at once.
void finish(GtkWidget* widget, DragSession* session, bool dropped) {
  if (session->ended) return;
  session->ended = true;
  try {
    if (session->on_end) session->on_end(dropped);
  } catch (const std::exception& e) {
    log::error("tessarune_lib", "drag end handler failed: {}", e.what());
  }
  // The widget goes once GTK has finished with the drag that holds it.
  g_idle_add(
      [](gpointer data) -> gboolean {
        gtk_widget_destroy(GTK_WIDGET(data));
        g_object_unref(data);
        return G_SOURCE_REMOVE;
      },
      g_object_ref(widget));
}

void on_begin(GtkWidget*, GdkDragContext* context, gpointer data) {
  auto* session = static_cast<DragSession*>(data);
  if (session->icon) gtk_drag_set_icon_pixbuf(context, session->icon, 0, 0);
}

void on_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint,
                 gpointer data) {
  auto* session = static_cast<DragSession*>(data);
  gchar* uris[] = {session->uri.data(), nullptr};
  gtk_selection_data_set_uris(selection, uris);
}

// FALSE leaves GTK to show its own animation for a failed drag.
gboolean on_failed(GtkWidget* widget, GdkDragContext*, GtkDragResult, gpointer data) {
  finish(widget, static_cast<DragSession*>(data), false);
  return FALSE;
}

void on_end(GtkWidget* widget, GdkDragContext* context, gpointer data) {
  finish(widget, static_cast<DragSession*>(data), gdk_drag_drop_succeeded(context));
}

// Returns a reference the caller must release, or null for empty or undecodable data; the drag
// then goes ahead without an icon of ours.
GdkPixbuf* decode_png(std::span<const std::uint8_t> png) {
  if (png.empty()) return nullptr;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (!loader) return nullptr;
  GdkPixbuf* pixbuf = nullptr;
  if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
    // The loader owns the pixbuf it returns, so a reference is taken before the loader is
    // released.
    if (pixbuf) g_object_ref(pixbuf);
  } else {
    // A loader has to be closed before its last reference goes, even after a failed write.
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
  return pixbuf;
}

}  // namespace

Status start_file_drag(const std::filesystem::path& file, std::span<const std::uint8_t> icon_png,
                       DragEnded on_end_handler) {
  if (!gdk_display_get_default()) return fail("no display is open");
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (!uri) {
    std::string text = error ? error->message : "the file has no address";
    if (error) g_error_free(error);
    return fail(text);
  }
  auto session = std::make_unique<DragSession>();
  session->uri = uri;
  g_free(uri);
  session->icon = decode_png(icon_png);
  session->on_end = std::move(on_end_handler);

  GtkWidget* widget = gtk_invisible_new();
  g_object_ref_sink(widget);
  gtk_widget_realize(widget);
  DragSession* raw = session.release();
  // From here the widget owns the session and deletes it when it is finalized; raw is only
  // borrowed by the handlers.
  g_object_set_data_full(G_OBJECT(widget), "tessarune-drag", raw,
                         [](gpointer data) { delete static_cast<DragSession*>(data); });
  // Connected before the drag starts, because GTK emits drag-begin while still inside
  // gtk_drag_begin_with_coordinates.
  g_signal_connect(widget, "drag-begin", G_CALLBACK(on_begin), raw);
  g_signal_connect(widget, "drag-data-get", G_CALLBACK(on_data_get), raw);
  g_signal_connect(widget, "drag-failed", G_CALLBACK(on_failed), raw);
  g_signal_connect(widget, "drag-end", G_CALLBACK(on_end), raw);

  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add_uri_targets(targets, 0);
  // The 1 is the mouse button whose release drops the file; there is no triggering event to pass,
  // and -1, -1 leaves the start position unspecified.
  GdkDragContext* context =
      gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, nullptr, -1, -1);
  gtk_target_list_unref(targets);
  if (!context) {
    raw->ended = true;  // nothing started: the caller hears of it through the failure
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    return fail("the pointer could not be taken for the drag");
  }
  g_object_unref(widget);  // the drag and the idle clean-up keep their own references
  return {};
}

}  // namespace tr::platform
