// Message dialogs as GtkMessageDialog: the title heads the dialog and names its window, the
// message follows; the answer comes from the "response" signal, so the loop never blocks.
#include <gtk/gtk.h>

#include <exception>
#include <utility>

#include "base/log.h"
#include "platform/dialogs.h"

namespace tr::platform {

namespace {

// The caller's handler until it has run once; freed when the dialog goes.
struct PendingAnswer {
  std::function<void(DialogAnswer)> on_answer;
  bool answered = false;

  void answer(DialogAnswer answer) {
    if (answered) return;
    answered = true;
    try {
      if (on_answer) on_answer(answer);
    } catch (const std::exception& error) {
      log::error("tessarune_lib::dialogs", "a dialog's answer failed: {}", error.what());
    } catch (...) {
      log::error("tessarune_lib::dialogs", "a dialog's answer failed");
    }
  }
};

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return GTK_MESSAGE_INFO;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingAnswer*>(data);
  pending->answer(response == GTK_RESPONSE_ACCEPT   ? DialogAnswer::Confirm
                  : response == GTK_RESPONSE_CANCEL ? DialogAnswer::Cancel
                                                    : DialogAnswer::Closed);
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A dialog destroyed without an answer counts as closed.
void on_destroy(GtkWidget*, gpointer data) {
  static_cast<PendingAnswer*>(data)->answer(DialogAnswer::Closed);
}

void free_pending(gpointer data, GClosure*) { delete static_cast<PendingAnswer*>(data); }

}  // namespace

Status show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(DialogAnswer)> on_answer) {
  if (!gdk_display_get_default()) return fail("a dialog needs a display, and there is none");
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(options.kind),
                                             GTK_BUTTONS_NONE, "%s", options.title.c_str());
  if (!dialog) return fail("the dialog couldn't be made");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.confirm_label.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // A dialog of no window stays in front of the user's windows.
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  auto* pending = new PendingAnswer{std::move(on_answer)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), pending, free_pending,
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
  return {};
}

}  // namespace tr::platform
