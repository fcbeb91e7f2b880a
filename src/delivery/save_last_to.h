// Save-as: the native save dialog for the toast's capture (`save_last_to`) and for the tray's
// Save last screenshot to… item. The dialog blocks the calling worker until the user answers;
// the file is written on the blocking pool. Any thread but the main one; failures are the
// user-facing sentences.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/result.h"
#include "base/rgba_image.h"
#include "capture/saving/save_capture.h"
#include "platform/save_file_chooser.h"
#include "settings/settings.h"
#include "shell/app.h"

namespace tr::delivery {

// Shows the save dialog with these options and waits for the user's choice.
using SaveFileAsker =
    std::function<platform::SaveFileChoice(const platform::SaveFileChooserOptions& options)>;

// The native dialog, shown on the main thread while the caller waits; the wait ends with no
// choice when the program is ending.
SaveFileAsker native_save_file_asker(shell::App& app);

// The dialog's file types: the chosen format's first, then the others in the order PNG, JPEG,
// WebP, PDF.
std::vector<platform::SaveFileFilter> save_dialog_filters(settings::SaveFormat first);

// The stem the dialog proposes: the date-time name. (Text-based names need a text recogniser,
// which this build does not have; `smart` is then answered the same way.)
std::string suggest_save_name(const RgbaImage& image, bool smart);

// The whole Save-as flow for one picture: the dialog, then the write at the chosen place.
// Nothing when the user cancelled or another Save-as is running; a sentence on failure.
Result<std::optional<capture::SavedCapture>> save_as_dialog(shell::App& app,
                                                   std::shared_ptr<const RgbaImage> image,
                                                   float scale, const SaveFileAsker& ask);

// The `save_last_to` command's work: the toast's capture through save_as_dialog; the saved
// file's info as JSON text, none when cancelled, or a sentence.
Result<std::optional<std::string>> save_last_to(shell::App& app, const SaveFileAsker& ask);

}  // namespace tr::delivery
