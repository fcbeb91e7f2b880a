// The close guard of the burst review window: the user's close (title bar, window manager,
// the page's close_burst) closes at once when nothing would be lost, and otherwise asks
// "Delete this burst?" in a warning dialog owned by the window, one at a time. Main thread,
// except where a comment says otherwise; nothing here fails.
#pragma once

#include <functional>
#include <memory>

#include "base/result.h"
#include "editor/bursting.h"
#include "platform/dialogs.h"
#include "shell/app.h"

namespace tr::editor::burst {

// What the review window reports to its handler.
enum class ReviewEvent { CloseRequested, Destroyed, Other };

// Puts the question up and answers at once; the answer comes later (platform::show_message_dialog
// in the program, a stand-in in tests).
using ShowDialog = std::function<Status(const platform::MessageDialogOptions& options,
                                        std::function<void(platform::DialogAnswer)> on_answer)>;

// The program's dialogs: platform::show_message_dialog.
ShowDialog native_dialogs();

// The handler the review window is built with. CloseRequested: runs confirm_burst_close and
// answers true (the toolkit's own close is always refused; the guard destroys the window when it
// may go). Destroyed: drops the stored burst, but only while it is still the one the window
// showed (`shown`), so that destroying an old review never drops the burst that replaces it.
// Anything else: nothing. Answers whether the window is kept.
bool on_burst_review_event(shell::App& app, Bursting& bursting, ReviewEvent event,
                           const std::weak_ptr<const FramesFolder>& shown,
                           const ShowDialog& show = native_dialogs());

// No review window: nothing. Nothing to lose (no burst, a broken lock, frames saved once, no
// frames): closes the review. Otherwise, unless the question is up already, asks it; Delete
// then closes the review, Cancel keeps it.
void confirm_burst_close(shell::App& app, Bursting& bursting,
                         const ShowDialog& show = native_dialogs());

// The question's answer (on the thread the dialog answers on): Delete (Confirm) closes the
// review; Cancel or a dismissed dialog keeps it. Either way the next close may ask again.
void on_delete_burst_answer(shell::App& app, Bursting& bursting, platform::DialogAnswer answer);

}  // namespace tr::editor::burst
