// The save-file dialog as a GtkFileChooserDialog in save mode; the answer comes from the
// "response" signal, so the loop never blocks. Its buttons take GTK's own translations.
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>

#include "base/text.h"
#include "platform/linux/gtk_file_chooser_dialog.h"
#include "platform/linux/gtk_ownerless_dialog.h"
#include "platform/save_file_chooser.h"

namespace tr::platform {

namespace {

using GText = std::unique_ptr<gchar, decltype(&g_free)>;

// A pattern that matches the extension in any letter case, as file types do elsewhere:
// "png" gives "*.[pP][nN][gG]".
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    const char lower = static_cast<char>(g_ascii_tolower(c));
    const char upper = static_cast<char>(g_ascii_toupper(c));
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

void add_filters(GtkFileChooser* chooser, const std::vector<SaveFileFilter>& filters) {
  for (const auto& entry : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, entry.name.c_str());
    for (const auto& extension : entry.extensions)
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
  GSList* added = gtk_file_chooser_list_filters(chooser);
  if (added) gtk_file_chooser_set_filter(chooser, GTK_FILE_FILTER(added->data));
  g_slist_free(added);
}

SaveFileChoice chosen_place(GtkFileChooser* chooser) {
  GText name(gtk_file_chooser_get_filename(chooser), &g_free);
  if (name) return std::optional<std::filesystem::path>(std::filesystem::path(name.get()));
  GText uri(gtk_file_chooser_get_uri(chooser), &g_free);
  return fail(tr::format("{} isn't a file on this computer", uri ? uri.get() : "the place chosen"));
}

}  // namespace

Status choose_save_file(const SaveFileChooserOptions& options,
                        std::function<void(SaveFileChoice)> on_chosen) {
  if (!gdk_display_get_default()) return fail("a save dialog needs a display, and there is none");
  GtkWidget* dialog = new_file_chooser_dialog(options.title, GTK_FILE_CHOOSER_ACTION_SAVE, "_Save");
  if (!dialog) return fail("the save dialog couldn't be made");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_file_chooser_set_create_folders(chooser, TRUE);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  open_in_folder(chooser, options.start_folder);
  add_filters(chooser, options.filters);
  // Set after the folder and filters: either may otherwise clear the name being typed.
  gtk_file_chooser_set_current_name(chooser, options.suggested_name.c_str());
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  // A dialog closed without a choice counts as cancelled.
  present_ownerless_dialog(dialog, [on_chosen = std::move(on_chosen)](GtkDialog* shown, gint response) {
    SaveFileChoice choice = std::optional<std::filesystem::path>();
    if (shown && response == GTK_RESPONSE_ACCEPT) choice = chosen_place(GTK_FILE_CHOOSER(shown));
    if (on_chosen) on_chosen(std::move(choice));
  });
  return {};
}

}  // namespace tr::platform
