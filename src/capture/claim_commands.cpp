/*
 * Keeps the one claim on a capture: an overlay window takes it or gives it up, and the other
 * overlays are told through an event.
 */
#include "base/text.h"
#include "capture/capture_commands.h"
#include "capture/capture_state.h"
#include "shell/args.h"

namespace tr::capture {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Json;
using shell::Runs;

Result<Answer> overlay_claim(App& app, Invoke& invoke) {
  auto locked = shell::read_bool(invoke, "locked");
  if (!locked) return fail(locked.error());
  auto state = capture_state(app);
  if (!state) return fail(format("state not managed for field `state` on command `{}`", invoke.command));
  const std::string& label = invoke.window_label;
  {
    auto frames = state->frames.lock();
    if (!frames) return fail(frames.error());
    // A window without a frozen frame ends here, with the claim unchanged and no event sent.
    if (!(*frames)->count(label)) return Answer::null();
  }
  {
    auto claim = state->claim.lock();
    if (!claim) return fail(claim.error());
    // Taking replaces any earlier holder; giving up clears the claim only when the caller holds
    // it.
    if (*locked)
      **claim = label;
    else if (**claim == label)
      (*claim)->reset();
  }
  // Both locks are released before emitting; the event goes out even if nothing was cleared.
  for (shell::Window* window : app.windows()) {
    const std::string& other = window->label();
    if (other != label && other.rfind("overlay", 0) == 0)
      app.emit_to(other, "overlay:released", Json{{"locked", *locked}});
  }
  return Answer::null();
}

}  // namespace

void register_claim_commands(shell::CommandTable& table) {
  table.add("overlay_claim", Runs::Main, overlay_claim);
}

}  // namespace tr::capture
