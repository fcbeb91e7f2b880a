// The folder picker as a GtkFileChooserDialog in select-folder mode; the answer comes from the
// "response" signal, so the loop never blocks. Its buttons take GTK's own translations.
#include <gtk/gtk.h>

#include <exception>
#include <memory>
#include <utility>

#include "base/log.h"
#include "platform/folder_chooser.h"
#include "platform/linux/gtk_file_chooser_dialog.h"
#include "platform/linux/gtk_ownerless_dialog.h"

namespace tr::platform {

Status choose_folder(const FolderChooserOptions& options,
                     std::function<void(std::optional<std::filesystem::path>)> on_chosen) {
  if (!gdk_display_get_default()) return fail("a folder picker needs a display, and there is none");
  GtkWidget* dialog =
      new_file_chooser_dialog(options.title, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Select");
  if (!dialog) return fail("the folder picker couldn't be made");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  open_in_folder(chooser, options.start_folder);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // A picker closed without a choice counts as cancelled.
  present_ownerless_dialog(dialog, [on_chosen = std::move(on_chosen)](GtkDialog* shown, gint response) {
    std::optional<std::filesystem::path> folder;
    if (shown && response == GTK_RESPONSE_ACCEPT) {
      std::unique_ptr<gchar, decltype(&g_free)> name(
          gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(shown)), &g_free);
      if (name) folder = std::filesystem::path(name.get());
    }
    if (on_chosen) on_chosen(std::move(folder));
  });
  return {};
}

}  // namespace tr::platform
