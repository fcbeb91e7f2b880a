// A small scrolling application for the scrolling-capture tests: a fixed header, a list of
// numbered lines that the mouse wheel scrolls 40 pixels a step, and a fixed status bar, drawn
// with plain rectangles only so that every pixel is known. With --write-png <file> it writes its
// whole content (header, every line, status bar) as a PNG drawn by the same code, and ends.
// Otherwise it shows a 600 × 400 window titled "Scroll fake" at (x, y) given as its two
// arguments, and prints "scrolled <offset>" on standard output after every wheel step.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kWidth = 600;
constexpr int kHeader = 48;
constexpr int kStatus = 48;
constexpr int kView = 400 - kHeader - kStatus;  // rows of lines shown at once
constexpr int kLine = 24;
constexpr int kLines = 60;
constexpr int kContent = kLine * kLines;
constexpr int kStep = 40;

int offset = 0;

void fill(cairo_t* cr, int x, int y, int w, int h, unsigned rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Line n at row `top`: a light ground of its own, its number as ten dark or light bits, and a
// mark that moves along each of its rows, so that no two rows of the content look alike.
void draw_line(cairo_t* cr, int n, int top) {
  const unsigned ground = 0xE0E0E0u ^ (static_cast<unsigned>(n * 2654435761u) & 0x1F1F1Fu);
  fill(cr, 0, top, kWidth, kLine, ground);
  for (int bit = 0; bit < 10; ++bit)
    fill(cr, 12 + bit * 28, top + 4, 22, kLine - 8, (n >> bit) & 1 ? 0x203040u : 0xB8C8D8u);
  for (int row = 0; row < kLine; ++row) fill(cr, 320 + row * 10, top + row, 8, 1, 0x8030A0u);
}

void draw_header(cairo_t* cr, int top) {
  fill(cr, 0, top, kWidth, kHeader, 0x2A6FDBu);
  for (int i = 0; i < 12; ++i) fill(cr, 10 + i * 48, top + 10 + (i % 3) * 8, 30, 12, 0xFFFFFFu);
}

void draw_status(cairo_t* cr, int top) {
  fill(cr, 0, top, kWidth, kStatus, 0x303030u);
  for (int i = 0; i < 8; ++i) fill(cr, 16 + i * 70, top + 30 - (i % 4) * 6, 50, 6, 0x50E070u);
}

// The content rows first .. first + count - 1 drawn from row `top` on.
void draw_content(cairo_t* cr, int first, int count, int top) {
  cairo_save(cr);
  cairo_rectangle(cr, 0, top, kWidth, count);
  cairo_clip(cr);
  for (int n = first / kLine; n < kLines && n * kLine < first + count; ++n)
    draw_line(cr, n, top + n * kLine - first);
  cairo_restore(cr);
}

gboolean on_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  draw_header(cr, 0);
  draw_content(cr, offset, kView, kHeader);
  draw_status(cr, kHeader + kView);
  return TRUE;
}

gboolean on_scroll(GtkWidget* widget, GdkEventScroll* event, gpointer) {
  int step = 0;
  if (event->direction == GDK_SCROLL_DOWN) step = kStep;
  if (event->direction == GDK_SCROLL_UP) step = -kStep;
  if (event->direction == GDK_SCROLL_SMOOTH) step = event->delta_y > 0 ? kStep : event->delta_y < 0 ? -kStep : 0;
  offset = std::clamp(offset + step, 0, kContent - kView);
  gtk_widget_queue_draw(widget);
  std::printf("scrolled %d\n", offset);
  std::fflush(stdout);
  return TRUE;
}

int write_png(const char* path) {
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, kHeader + kContent + kStatus);
  cairo_t* cr = cairo_create(surface);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  draw_header(cr, 0);
  draw_content(cr, 0, kContent, kHeader);
  draw_status(cr, kHeader + kContent);
  cairo_destroy(cr);
  const bool ok = cairo_surface_write_to_png(surface, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--write-png") == 0) return write_png(argv[2]);
  gtk_init(&argc, &argv);
  const int x = argc > 1 ? std::atoi(argv[1]) : 0;
  const int y = argc > 2 ? std::atoi(argv[2]) : 0;
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Scroll fake");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  gtk_widget_set_size_request(window, kWidth, kHeader + kView + kStatus);
  gtk_window_move(GTK_WINDOW(window), x, y);
  GtkWidget* area = gtk_drawing_area_new();
  gtk_widget_add_events(area, GDK_SCROLL_MASK);
  g_signal_connect(area, "draw", G_CALLBACK(on_draw), nullptr);
  g_signal_connect(area, "scroll-event", G_CALLBACK(on_scroll), nullptr);
  gtk_container_add(GTK_CONTAINER(window), area);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_widget_show_all(window);
  std::printf("shown\n");
  std::fflush(stdout);
  gtk_main();
  return 0;
}
