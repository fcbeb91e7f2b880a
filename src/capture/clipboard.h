// Writing to the clipboard. Any thread.
#pragma once

#include <string>

#include "base/result.h"
#include "shell/app.h"

namespace tr::capture {

// Puts the text on the clipboard; the failure is the clipboard's own message.
Status copy_text_to_clipboard(shell::App& app, const std::string& text);

}  // namespace tr::capture
