/*
 * Builds a two-button file chooser whose labels are looked up in GTK's own message catalogue, and
 * moves a chooser to a start folder only after checking it on disk.
 */
#include "platform/linux/gtk_file_chooser_dialog.h"

namespace tr::platform {

GtkWidget* new_file_chooser_dialog(const std::string& title, GtkFileChooserAction action,
                                   const char* accept_label) {
  return gtk_file_chooser_dialog_new(title.c_str(), nullptr, action, g_dgettext("gtk30", "_Cancel"),
                                     GTK_RESPONSE_CANCEL, g_dgettext("gtk30", accept_label),
                                     GTK_RESPONSE_ACCEPT, nullptr);
}

void open_in_folder(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& folder) {
  if (!folder) return;
  // With an error_code, a missing or unreadable folder reads as false instead of throwing.
  std::error_code error;
  if (std::filesystem::is_directory(*folder, error))
    gtk_file_chooser_set_current_folder(chooser, folder->c_str());
}

}  // namespace tr::platform
