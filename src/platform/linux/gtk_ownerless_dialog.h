// Shows a GTK dialog, never blocking the loop: one that belongs to no window (centred, kept in
// front of the user's windows) or one owned by a window. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace tr::platform {

// Presents the dialog and hands its response to `on_response` exactly once, then destroys it.
// A dialog destroyed without a response answers GTK_RESPONSE_NONE with no dialog. A handler
// that throws is logged.
void present_ownerless_dialog(GtkWidget* dialog,
                              std::function<void(GtkDialog* dialog, gint response)> on_response);

// The same for a dialog that belongs to `owner`: in front of it and centred on it, modal to it
// alone (a window group of their own, so the program's other windows stay usable), and
// destroyed with it, which answers GTK_RESPONSE_NONE.
void present_owned_dialog(GtkWidget* dialog, GtkWindow* owner,
                          std::function<void(GtkDialog* dialog, gint response)> on_response);

}  // namespace tr::platform
