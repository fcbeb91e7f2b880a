// A small window that accepts files dropped on it as `text/uri-list`, for the toast's
// end-to-end test. Usage: toast_drop_target <out> <x> <y> [<go>]: shows a 320 × 240 window
// titled "Tessarune drop target" at x, y; for each drop writes the bytes of the first file named
// to <out> (then the URI list to <out>.uris) and prints "dropped" on standard output. With <go>
// it reads as applications that take a dropped file later do: the drop is accepted at once
// ("received" is printed), and the file is read only once a file <go> exists.
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

std::string g_out;
std::string g_go;

// Reads the file into <out>; answers whether it could be read.
bool copy_out(const std::string& path) {
  gchar* bytes = nullptr;
  gsize size = 0;
  if (!g_file_get_contents(path.c_str(), &bytes, &size, nullptr)) return false;
  std::ofstream(g_out, std::ios::binary).write(bytes, static_cast<std::streamsize>(size));
  g_free(bytes);
  return true;
}

void report(bool ok) {
  std::printf("%s\n", ok ? "dropped" : "dropped nothing readable");
  std::fflush(stdout);
}

gboolean read_when_told(gpointer data) {
  auto* path = static_cast<std::string*>(data);
  if (!g_file_test(g_go.c_str(), G_FILE_TEST_EXISTS)) return G_SOURCE_CONTINUE;
  report(copy_out(*path));
  delete path;
  return G_SOURCE_REMOVE;
}

void on_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint,
                 guint time, gpointer) {
  gchar** uris = gtk_selection_data_get_uris(data);
  bool ok = false;
  std::string path;
  if (uris && uris[0]) {
    gchar* name = g_filename_from_uri(uris[0], nullptr, nullptr);
    if (name) path = name;
    g_free(name);
    ok = !path.empty() && (!g_go.empty() || copy_out(path));
    std::ofstream list(g_out + ".uris");
    for (gchar** uri = uris; *uri; ++uri) list << *uri << "\n";
  }
  g_strfreev(uris);
  gtk_drag_finish(context, ok, FALSE, time);
  if (g_go.empty() || !ok) {
    report(ok);
    return;
  }
  std::printf("received\n");
  std::fflush(stdout);
  g_timeout_add(50, read_when_told, new std::string(path));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) {
    std::fprintf(stderr, "usage: toast_drop_target <out> <x> <y> [<go>]\n");
    return 2;
  }
  gtk_init(&argc, &argv);
  g_out = argv[1];
  if (argc == 5) g_go = argv[4];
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
