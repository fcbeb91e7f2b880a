// Shows a GTK dialog that belongs to no window: centred, kept in front of the user's windows,
// never blocking the loop. Main thread.
#pragma once

#include <gtk/gtk.h>

#include <functional>

namespace tr::platform {

// Presents the dialog and hands its response to `on_response` exactly once, then destroys it.
// A dialog destroyed without a response answers GTK_RESPONSE_NONE with no dialog. A handler
// that throws is logged.
void present_ownerless_dialog(GtkWidget* dialog,
                              std::function<void(GtkDialog* dialog, gint response)> on_response);

}  // namespace tr::platform
