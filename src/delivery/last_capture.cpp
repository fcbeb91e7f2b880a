/*
 * Replaces the last capture and hands it back together with its toast generation. The last-capture
 * lock ties the two together: the writer advances the generation while holding it, and the reader
 * loads the generation under the same lock.
 */
#include "delivery/last_capture.h"

#include "delivery/save_last_items.h"
#include "library/library_state.h"

namespace tr::delivery {

void set_last_capture(shell::App& app, LastCapture capture) {
  auto state = delivery_state(app);
  if (!state) return;
  {
    auto last = state->last_capture.lock();
    const std::uint64_t generation = ++state->toast_generation;
    // The scale is copied here, before the capture is moved from below.
    if (auto kept = state->kept_file.lock())
      **kept = KeptFile{std::nullopt, generation, capture.scale};
    if (last) **last = std::move(capture);
  }
  update_save_last_items(app);
  if (auto saved = state->last_saved.lock()) (*saved)->reset();
  if (auto fit = state->fit_report.lock()) (*fit)->reset();
  if (auto save = state->save_state.lock()) **save = SaveState{};
  if (auto library = library::library_state(app))
    if (auto share = library->share_link_state.lock()) **share = library::ShareState{};
}

Result<TakenCapture> take_last_capture(DeliveryState& state) {
  auto last = state.last_capture.lock();
  if (!last) return fail(last.error());
  // The lock worked but no capture has been stored yet.
  if (!**last) return fail(kNothingCopied);
  const LastCapture& held = ***last;
  return TakenCapture{state.toast_generation.load(), held.copy_error, held.image, held.scale};
}

}  // namespace tr::delivery
