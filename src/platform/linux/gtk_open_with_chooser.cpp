// The "Open with" chooser as a GtkAppChooserDialog for a content type; the chosen application is
// started with the file through GIO (an argument list, never a command line of ours).
#include <gtk/gtk.h>

#include <memory>
#include <string>

#include "base/log.h"
#include "base/text.h"
#include "platform/open_with_chooser.h"
#include "platform/linux/gtk_ownerless_dialog.h"

namespace tr::platform {

namespace {

void launch_with_file(GAppInfo* app, const std::filesystem::path& file) {
  std::unique_ptr<GFile, decltype(&g_object_unref)> gfile(g_file_new_for_path(file.c_str()),
                                                          &g_object_unref);
  // The list only borrows the file: g_list_free frees the nodes, and gfile drops the reference at
  // the end.
  GList* files = g_list_append(nullptr, gfile.get());
  GError* error = nullptr;
  const bool started = g_app_info_launch(app, files, nullptr, &error);
  g_list_free(files);
  // Only logged, because the dialog has been answered by now and the call that opened it has long
  // returned.
  if (!started) {
    log::warn("tessarune_lib::share", "could not open {} with {}: {}", file.string(),
              g_app_info_get_name(app), error ? error->message : "no reason given");
  }
  if (error) g_error_free(error);
}

}  // namespace

// Success means that the chooser is up, not that an application was picked or started.
Status open_with_chosen_app(const std::filesystem::path& file, const std::string& content_type) {
  if (!gdk_display_get_default())
    return fail("Couldn't open the app chooser (there is no display). Copy the capture and paste "
                "it instead.");
  GtkWidget* dialog = gtk_app_chooser_dialog_new_for_content_type(
      nullptr, GtkDialogFlags(0), content_type.c_str());
  if (!dialog)
    return fail("Couldn't open the app chooser. Copy the capture and paste it instead.");
  gtk_app_chooser_widget_set_show_all(
      GTK_APP_CHOOSER_WIDGET(gtk_app_chooser_dialog_get_widget(GTK_APP_CHOOSER_DIALOG(dialog))),
      FALSE);
  // The file is captured by copy because the answer comes after this function has returned.
  present_ownerless_dialog(dialog, [file](GtkDialog* shown, gint response) {
    // The dialog is null when it was destroyed without a response; there is no choice to read
    // then.
    if (!shown || response != GTK_RESPONSE_OK) return;
    // GTK hands over a reference of our own, or null when no application is selected.
    std::unique_ptr<GAppInfo, decltype(&g_object_unref)> app(
        gtk_app_chooser_get_app_info(GTK_APP_CHOOSER(shown)), &g_object_unref);
    if (app) launch_with_file(app.get(), file);
  });
  return {};
}

}  // namespace tr::platform
