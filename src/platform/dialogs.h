// Native message dialogs that ask one question with two buttons, and message boxes that only
// tell something, with one OK button. Main thread only: the dialog is shown without blocking the
// loop, and the answer arrives later, on the main thread. A dialog may belong to a window.
// Failures are the toolkit's own sentences.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "shell/app.h"

namespace tr::platform {

enum class MessageKind { Info, Warning, Error };

struct MessageDialogOptions {
  MessageKind kind = MessageKind::Info;
  std::string title;
  std::string message;
  std::string confirm_label;  // the button that says yes
  std::string cancel_label;   // the button that says no
  // The window the dialog belongs to (shell::App::dialog_parent): the dialog stays in front of
  // it, centred on it, keeps its input while up (other windows stay usable) and goes with it.
  // None: the dialog belongs to no window and is kept above the others.
  std::optional<shell::NativeWindowHandle> owner;
};

enum class DialogAnswer { Confirm, Cancel, Closed };

// Shows the dialog and returns at once; `on_answer` runs exactly once, on the main thread, with
// the button chosen, or Closed when the dialog was closed another way (its owner destroyed
// among them). Fails only when no dialog could be shown (then `on_answer` never runs).
Status show_message_dialog(const MessageDialogOptions& options,
                           std::function<void(DialogAnswer)> on_answer);

struct MessageBoxOptions {
  MessageKind kind = MessageKind::Info;
  std::string title;
  std::string message;
};

// Shows a message box with one OK button (the toolkit's own text), owned by no window and kept
// above the others, and returns at once; nothing waits for it to be closed. Fails only when no
// box could be shown.
Status show_message_box(const MessageBoxOptions& options);

}  // namespace tr::platform
