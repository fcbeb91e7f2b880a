// The clipboard writers arrive with display capture; until then nothing can be put on it.
#include "capture/clipboard.h"

namespace tr::capture {

Status copy_text_to_clipboard(shell::App&, const std::string&) {
  return fail("the clipboard is not available in this build yet");
}

}  // namespace tr::capture
