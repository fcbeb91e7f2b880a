// Message dialogs as GtkMessageDialog: the title heads the dialog and names its window, the
// message follows; the answer comes from the "response" signal, so the loop never blocks.
#include <gtk/gtk.h>

#include <exception>
#include <utility>

#include "base/log.h"
#include "platform/dialogs.h"
#include "platform/linux/gtk_ownerless_dialog.h"

namespace tr::platform {

namespace {

// Puts a question or a notice on screen and returns without waiting for the user.
// show_message_dialog offers cancel and confirm buttons and later passes one of three answers to
// on_answer; show_message_box has a single OK button and reports nothing back. Both need a default
// display and return a failure when the dialog can't be made, in which case no answer follows.
// Only the question can belong to an owner window.
GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info: return GTK_MESSAGE_INFO;
    case MessageKind::Warning: return GTK_MESSAGE_WARNING;
    case MessageKind::Error: return GTK_MESSAGE_ERROR;
  }
  // Reached only by a value outside the three enumerators; the dialog then still appears, as an
  // information one.
  return GTK_MESSAGE_INFO;
}

}  // namespace

Status show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(DialogAnswer)> on_answer) {
  if (!gdk_display_get_default()) return fail("a dialog needs a display, and there is none");
  // GTK reads this argument as a printf format, so the title goes through "%s": a title such as
  // "100% sure" would otherwise be parsed for conversions.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(options.kind),
                                             GTK_BUTTONS_NONE, "%s", options.title.c_str());
  if (!dialog) return fail("the dialog couldn't be made");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  GtkWidget* cancel = gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.c_str(),
                                            GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(dialog), options.confirm_label.c_str(), GTK_RESPONSE_ACCEPT);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // The questions confirm what can't be undone: Enter and Space say no unless the user moves on.
  gtk_widget_grab_focus(cancel);
  // A dialog closed without a button counts as closed.
  auto answer = [on_answer = std::move(on_answer)](GtkDialog*, gint response) {
    if (!on_answer) return;
    // Escape and the window's close button send GTK_RESPONSE_DELETE_EVENT, which matches neither
    // button and so becomes Closed.
    on_answer(response == GTK_RESPONSE_ACCEPT   ? DialogAnswer::Confirm
              : response == GTK_RESPONSE_CANCEL ? DialogAnswer::Cancel
                                                : DialogAnswer::Closed);
  };
  // The owner handle is used as a GtkWidget pointer, so it must refer to a live widget. A widget
  // that isn't a window can't be a parent, and the dialog is then shown as if no owner had been
  // given.
  auto* owner = options.owner ? reinterpret_cast<GtkWidget*>(*options.owner) : nullptr;
  if (owner && GTK_IS_WINDOW(owner))
    present_owned_dialog(dialog, GTK_WINDOW(owner), std::move(answer));
  else
    present_ownerless_dialog(dialog, std::move(answer));
  return {};
}

Status show_message_box(const MessageBoxOptions& options) {
  if (!gdk_display_get_default()) return fail("a message box needs a display, and there is none");
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GtkDialogFlags(0), message_type(options.kind),
                                             GTK_BUTTONS_OK, "%s", options.title.c_str());
  if (!dialog) return fail("the message box couldn't be made");
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s",
                                           options.message.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  // The handler is empty because there is nothing to choose: OK, Escape and closing the window
  // mean the same.
  present_ownerless_dialog(dialog, [](GtkDialog*, gint) {});
  return {};
}

}  // namespace tr::platform
