/*
 * Fetches the delivery state from the app by its type.
 */
#include "delivery/delivery_state.h"

namespace tr::delivery {

std::shared_ptr<DeliveryState> delivery_state(shell::App& app) { return app.state<DeliveryState>(); }

}  // namespace tr::delivery
