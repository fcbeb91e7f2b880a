// The application picker as a GtkFileChooserDialog in open mode with one filter that shows
// launcher files (.desktop) and executable files; the answer comes from the "response" signal.
#include <gtk/gtk.h>
#include <unistd.h>

#include <memory>
#include <utility>

#include "platform/app_chooser.h"
#include "platform/linux/gtk_file_chooser_dialog.h"
#include "platform/linux/gtk_ownerless_dialog.h"

namespace tr::platform {

namespace {

// Lets the user pick an application file and hands the choice to a callback later. A success from
// choose_app_file only means that the dialog was presented; the callback then gets a path, an
// empty optional when nothing was chosen, or an error. When the function itself returns a failure,
// the callback is not used. The shows_app filter goes by name first and ignores ASCII case, so
// "Tool.DESKTOP" passes without a look at the disk.
gboolean shows_app(const GtkFileFilterInfo* info, gpointer) {
  if (!info->filename) return FALSE;
  std::unique_ptr<gchar, decltype(&g_free)> lower(g_ascii_strdown(info->filename, -1), &g_free);
  if (lower && g_str_has_suffix(lower.get(), ".desktop")) return TRUE;
  // Two calls, because g_file_test given both flags at once is true when either holds, and folders
  // with the execute bit would pass.
  return g_file_test(info->filename, G_FILE_TEST_IS_REGULAR) &&
         g_file_test(info->filename, G_FILE_TEST_IS_EXECUTABLE);
}

}  // namespace

Status choose_app_file(
    const AppChooserOptions& options,
    std::function<void(Result<std::optional<std::filesystem::path>>)> on_chosen) {
  if (!gdk_display_get_default()) return fail("a file picker needs a display, and there is none");
  GtkWidget* dialog = new_file_chooser_dialog(options.title, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
  if (!dialog) return fail("the file picker couldn't be made");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, options.filter_name.c_str());
  // GTK_FILE_FILTER_FILENAME asks GTK to fill in info->filename; it stays null for an item without
  // a local path, which shows_app hides.
  gtk_file_filter_add_custom(filter, GTK_FILE_FILTER_FILENAME, &shows_app, nullptr, nullptr);
  gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  open_in_folder(chooser, options.start_folder);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  present_ownerless_dialog(
      dialog, [on_chosen = std::move(on_chosen)](GtkDialog* shown, gint response) {
        if (!on_chosen) return;
        // Cancel, Escape and closing the window all end here: an empty optional, not an error.
        if (!shown || response != GTK_RESPONSE_ACCEPT) {
          on_chosen(std::optional<std::filesystem::path>());
          return;
        }
        std::unique_ptr<gchar, decltype(&g_free)> name(
            gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(shown)), &g_free);
        if (!name) {
          on_chosen(fail("the chosen item isn't a file on this computer"));
          return;
        }
        on_chosen(std::optional<std::filesystem::path>(std::filesystem::path(name.get())));
      });
  return {};
}

}  // namespace tr::platform
