// The common make of the program's GtkFileChooserDialogs: no owner window, a Cancel button and
// an accept button (GTK's own translations), opened in a given folder. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tr::platform {

// A file chooser dialog with the title, the action and "_Cancel" and `accept_label` (a label of
// GTK's own, such as "_Open") as its buttons; null when GTK can't make it.
GtkWidget* new_file_chooser_dialog(const std::string& title, GtkFileChooserAction action,
                                   const char* accept_label);

// Opens the chooser in `folder` when there is one and it is a folder; otherwise leaves it where
// GTK opens it.
void open_in_folder(GtkFileChooser* chooser, const std::optional<std::filesystem::path>& folder);

}  // namespace tr::platform
