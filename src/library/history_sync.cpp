/*
 * Both functions ignore their arguments, and an add reports no local change.
 */
#include "library/history_sync.h"

namespace tr::library {

bool sync_after_add(const std::filesystem::path&, const Capture&) { return false; }

void remove_synced_copies(const std::filesystem::path&) {}

}  // namespace tr::library
