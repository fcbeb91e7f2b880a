// A small window that accepts files dropped on it as `text/uri-list`, for the toast's
// end-to-end test. Usage: toast_drop_target <out> <x> <y>: shows a 320 × 240 window titled
// "Tessarune drop target" at x, y; for each drop writes the bytes of the first file named to
// <out> (then the URI list to <out>.uris) and prints "dropped" on standard output.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string g_out;

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                 guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  bool ok = false;
  if (uris && uris[0]) {
    gchar* path = g_filename_from_uri(uris[0], nullptr, nullptr);
    gchar* bytes = nullptr;
    gsize size = 0;
    if (path && g_file_get_contents(path, &bytes, &size, nullptr)) {
      std::ofstream(g_out, std::ios::binary).write(bytes, static_cast<std::streamsize>(size));
      ok = true;
    }
    std::ofstream list(g_out + ".uris");
    for (gchar** uri = uris; *uri; ++uri) list << *uri << "\n";
    g_free(bytes);
    g_free(path);
  }
  g_strfreev(uris);
  gtk_drag_finish(context, ok, FALSE, time);
  std::printf("%s\n", ok ? "dropped" : "dropped nothing readable");
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: toast_drop_target <out> <x> <y>\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  g_out = argv[1];
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Tessarune drop target");
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 240);
  gtk_window_move(GTK_WINDOW(window), std::atoi(argv[2]), std::atoi(argv[3]));
  GtkWidget* label = gtk_label_new("Drop here");
  gtk_container_add(GTK_CONTAINER(window), label);
  GtkTargetEntry uri_list = {const_cast<gchar*>("text/uri-list"), 0, 0};
  gtk_drag_dest_set(window, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
  g_signal_connect(window, "drag-data-received", G_CALLBACK(on_received), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  std::printf("ready\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
