#include "platform/linux/gtk_ownerless_dialog.h"

#include <exception>
#include <utility>

#include "base/log.h"

namespace tr::platform {

namespace {

// The caller's handler until it has run once; freed when the dialog goes.
struct PendingResponse {
  std::function<void(GtkDialog*, gint)> on_response;
  bool answered = false;

  void answer(GtkDialog* dialog, gint response) {
    if (answered) return;
    answered = true;
    try {
      if (on_response) on_response(dialog, response);
    } catch (const std::exception& error) {
      log::error("tessarune_lib::dialogs", "a dialog's answer failed: {}", error.what());
    } catch (...) {
      log::error("tessarune_lib::dialogs", "a dialog's answer failed");
    }
  }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  static_cast<PendingResponse*>(data)->answer(dialog, response);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
  static_cast<PendingResponse*>(data)->answer(nullptr, GTK_RESPONSE_NONE);
}

void free_pending(gpointer data, GClosure*) { delete static_cast<PendingResponse*>(data); }

void present(GtkWidget* dialog, std::function<void(GtkDialog*, gint)> on_response_handler) {
  auto* pending = new PendingResponse{std::move(on_response_handler)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), pending, free_pending,
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
}

}  // namespace

void present_ownerless_dialog(GtkWidget* dialog,
                              std::function<void(GtkDialog*, gint)> on_response_handler) {
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  present(dialog, std::move(on_response_handler));
}

void present_owned_dialog(GtkWidget* dialog, GtkWindow* owner,
                          std::function<void(GtkDialog*, gint)> on_response_handler) {
  GtkWindow* window = GTK_WINDOW(dialog);
  gtk_window_set_transient_for(window, owner);
  gtk_window_set_destroy_with_parent(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER_ON_PARENT);
  // A modal window takes the input of its whole window group; a group of the two keeps the
  // program's other windows (the toast, an overlay) usable while the question is up.
  GtkWindowGroup* group = gtk_window_group_new();
  gtk_window_group_add_window(group, owner);
  gtk_window_group_add_window(group, window);
  g_object_unref(group);  // the windows hold it
  gtk_window_set_modal(window, TRUE);
  present(dialog, std::move(on_response_handler));
}

}  // namespace tr::platform
