#include "delivery/last_capture.h"

namespace tr::delivery {

Result<LastCapture> last_capture_for_drag(app::AppState& state) {
  auto last = state.last_capture.lock();
  if (!last) return fail(last.error());
  if (!**last) return fail("Nothing was copied.");
  return ***last;
}

}  // namespace tr::delivery
