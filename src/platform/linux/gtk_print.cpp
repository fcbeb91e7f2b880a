// Printing through GtkPrintOperation: the picture is decoded once with gdk-pixbuf's PNG loader,
// then drawn on one page, scaled to fit the printable area and centred. The print window is shown
// without an owner and without blocking the loop; the operation frees itself when it is done.
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "base/log.h"
#include "base/text.h"
#include "platform/printer.h"

namespace tr::platform {

namespace {

// Gives up one reference rather than destroying the object, so a GObjectPtr must be built from a
// reference the caller owns; a borrowed pointer needs g_object_ref first, as at the end of
// decode_png.
struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

struct GErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorFree>;

// Loads the whole file into memory. An empty file counts as a success here and is turned away by
// decode_png.
Result<std::vector<std::uint8_t>> read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(format("Couldn't read the image to print ({}).", path.string()));
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) return fail(format("Couldn't read the image to print ({}).", path.string()));
  return bytes;
}

// Every failure gives the same message; the loader's own error text is freed unused. A picture
// that is returned has a width and height above zero, which draw_page relies on when it divides by
// them.
Result<GObjectPtr<GdkPixbuf>> decode_png(const std::vector<std::uint8_t>& bytes) {
  if (bytes.empty()) return fail(kNotAPngPicture);
  GError* raw_error = nullptr;
  GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type("png", &raw_error));
  GErrorPtr error(raw_error);
  if (!loader) return fail(kNotAPngPicture);
  // GLib expects the error slot to be null before each call. The previous error already belongs to
  // `error`, so clearing the raw pointer leaks nothing.
  raw_error = nullptr;
  bool ok = gdk_pixbuf_loader_write(loader.get(), bytes.data(), bytes.size(), &raw_error);
  error.reset(raw_error);
  raw_error = nullptr;
  // The loader is always closed; a short file only shows up here.
  ok = gdk_pixbuf_loader_close(loader.get(), &raw_error) && ok;
  error.reset(raw_error);
  // This pointer is borrowed from the loader, which drops its reference when this function
  // returns.
  GdkPixbuf* pixbuf = ok ? gdk_pixbuf_loader_get_pixbuf(loader.get()) : nullptr;
  if (!pixbuf || gdk_pixbuf_get_width(pixbuf) <= 0 || gdk_pixbuf_get_height(pixbuf) <= 0)
    return fail(kNotAPngPicture);
  // The extra reference lets the picture outlive the loader.
  return GObjectPtr<GdkPixbuf>(GDK_PIXBUF(g_object_ref(pixbuf)));
}

// Uses the smaller of the two ratios so that the whole picture fits. A 1600x900 picture on an
// 800x500 area has ratios 0.5 and 0.56, so it is drawn at 0.5 as 800x450, with 25 left free above
// and below. A picture smaller than the area is enlarged the same way.
void draw_page(GtkPrintOperation*, GtkPrintContext* context, gint, gpointer data) {
  auto* pixbuf = static_cast<GdkPixbuf*>(data);
  cairo_t* cr = gtk_print_context_get_cairo_context(context);
  const double page_width = gtk_print_context_get_width(context);
  const double page_height = gtk_print_context_get_height(context);
  const double width = gdk_pixbuf_get_width(pixbuf);
  const double height = gdk_pixbuf_get_height(pixbuf);
  const double scale = std::min(page_width / width, page_height / height);
  cairo_save(cr);
  // Comes before the scaling because the offset is in page units; after it, the offset would be
  // scaled too.
  cairo_translate(cr, (page_width - width * scale) / 2, (page_height - height * scale) / 2);
  cairo_scale(cr, scale, scale);
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  // Measured in picture pixels, since the scale already applies.
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Only a failure is logged; a finished or cancelled job passes silently.
void on_done(GtkPrintOperation* operation, GtkPrintOperationResult result, gpointer) {
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
    GError* error = nullptr;
    gtk_print_operation_get_error(operation, &error);
    log::warn("tessarune_lib::print", "printing failed: {}",
              error ? error->message : "no reason given");
    if (error) g_error_free(error);
  }
}

// Drops the reference that print_png let go of, so it may be connected only once that has
// happened.
void release_when_done(GtkPrintOperation* operation, GtkPrintOperationResult, gpointer) {
  g_object_unref(operation);
}

// An operation of one page that draws the picture; it keeps its own reference to the picture.
GObjectPtr<GtkPrintOperation> make_operation(GdkPixbuf* pixbuf, const std::string& job_name) {
  GObjectPtr<GtkPrintOperation> operation(gtk_print_operation_new());
  gtk_print_operation_set_job_name(operation.get(), job_name.c_str());
  gtk_print_operation_set_n_pages(operation.get(), 1);
  gtk_print_operation_set_unit(operation.get(), GTK_UNIT_POINTS);
  GObjectPtr<GtkPageSetup> setup(gtk_page_setup_new());
  // A picture wider than tall turns the page; a square one stays portrait.
  gtk_page_setup_set_orientation(setup.get(),
                                 gdk_pixbuf_get_width(pixbuf) > gdk_pixbuf_get_height(pixbuf)
                                     ? GTK_PAGE_ORIENTATION_LANDSCAPE
                                     : GTK_PAGE_ORIENTATION_PORTRAIT);
  gtk_print_operation_set_default_page_setup(operation.get(), setup.get());
  // draw_page receives a bare pointer, possibly after print_png has returned. This reference keeps
  // it valid for as long as the operation lives.
  g_object_set_data_full(G_OBJECT(operation.get()), "tessarune-picture", g_object_ref(pixbuf),
                         g_object_unref);
  g_signal_connect(operation.get(), "draw-page", G_CALLBACK(draw_page), pixbuf);
  g_signal_connect(operation.get(), "done", G_CALLBACK(on_done), nullptr);
  return operation;
}

std::string error_text(GError* error) { return error ? error->message : "no reason given"; }

}  // namespace

// Success means only that the window could be run: a cancelled job also returns it, and a failure
// after an asynchronous start reaches only the log, through on_done.
Status print_png(const PrintRequest& request) {
  auto bytes = read_bytes(request.png_file);
  if (!bytes) return fail(bytes.error());
  auto pixbuf = decode_png(*bytes);
  if (!pixbuf) return fail(pixbuf.error());
  if (!gdk_display_get_default())
    return fail("Couldn't open the print window (there is no display).");
  auto operation = make_operation(pixbuf->get(), request.job_name);
  if (request.pdf_file) {
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    // The file back end names its printer in the toolkit's own language.
    gtk_print_settings_set_printer(settings.get(), g_dgettext("gtk30", "Print to File"));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    // The setting takes a URI, and the conversion gives null for a path that isn't absolute, which
    // ends in the error below.
    std::unique_ptr<gchar, decltype(&g_free)> uri(
        g_filename_to_uri(request.pdf_file->c_str(), nullptr, nullptr), &g_free);
    if (!uri) return fail(format("Couldn't print to {}.", request.pdf_file->string()));
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    gtk_print_operation_set_print_settings(operation.get(), settings.get());
  }

  GError* raw_error = nullptr;
  // Must be set before the run, which would otherwise return only once the job is over.
  gtk_print_operation_set_allow_async(operation.get(), TRUE);
  const auto result = gtk_print_operation_run(
      operation.get(), GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, nullptr, &raw_error);
  GErrorPtr error(raw_error);
  if (result == GTK_PRINT_OPERATION_RESULT_ERROR)
    return fail(format(
        "Couldn't open the print window ({}). Save the screenshot and print it from an image app.",
        error_text(error.get())));
  // With any other result the operation is already over, and `operation` frees it on return.
  if (result == GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) {
    // The window is open; the operation lives until it is done.
    GtkPrintOperation* running = operation.release();
    // Connected after on_done, so it runs after it. Connecting before the run would risk a second
    // unref if the job ended while `operation` still owned it.
    g_signal_connect(running, "done", G_CALLBACK(release_when_done), nullptr);
  }
  return {};
}

}  // namespace tr::platform
