// The folder picker as a GtkFileChooserDialog in select-folder mode; the answer comes from the
// "response" signal, so the loop never blocks. Its buttons take GTK's own translations.
#include <gtk/gtk.h>

#include <exception>
#include <memory>
#include <utility>

#include "base/log.h"
#include "platform/folder_chooser.h"

namespace tr::platform {

namespace {

struct PendingChoice {
  std::function<void(std::optional<std::filesystem::path>)> on_chosen;
  bool answered = false;

  void answer(std::optional<std::filesystem::path> folder) {
    if (answered) return;
    answered = true;
    try {
      if (on_chosen) on_chosen(std::move(folder));
    } catch (const std::exception& error) {
      log::error("tessarune_lib::dialogs", "a folder choice failed: {}", error.what());
    } catch (...) {
      log::error("tessarune_lib::dialogs", "a folder choice failed");
    }
  }
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* pending = static_cast<PendingChoice*>(data);
  std::optional<std::filesystem::path> folder;
  if (response == GTK_RESPONSE_ACCEPT) {
    std::unique_ptr<gchar, decltype(&g_free)> name(
        gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)), &g_free);
    if (name) folder = std::filesystem::path(name.get());
  }
  pending->answer(std::move(folder));
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

// A picker destroyed without an answer counts as cancelled.
void on_destroy(GtkWidget*, gpointer data) { static_cast<PendingChoice*>(data)->answer(std::nullopt); }

void free_pending(gpointer data, GClosure*) { delete static_cast<PendingChoice*>(data); }

}  // namespace

Status choose_folder(const FolderChooserOptions& options,
                     std::function<void(std::optional<std::filesystem::path>)> on_chosen) {
  if (!gdk_display_get_default()) return fail("a folder picker needs a display, and there is none");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      options.title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
      g_dgettext("gtk30", "_Cancel"), GTK_RESPONSE_CANCEL, g_dgettext("gtk30", "_Select"),
      GTK_RESPONSE_ACCEPT, nullptr);
  if (!dialog) return fail("the folder picker couldn't be made");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (options.start_folder) {
    std::error_code error;
    if (std::filesystem::is_directory(*options.start_folder, error))
      gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
  }
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  auto* pending = new PendingChoice{std::move(on_chosen)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
  g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), pending, free_pending,
                        GConnectFlags(0));
  gtk_window_present(GTK_WINDOW(dialog));
  return {};
}

}  // namespace tr::platform
