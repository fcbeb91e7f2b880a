/*
 * Share links are turned into JSON and the wall clock is read in milliseconds, while loading
 * yields an empty list.
 */
#include "library/share_links.h"

#include <chrono>

namespace tr::library {

// A link without an expiry time still gets the expiresAt key, holding JSON null, so readers find
// the same nine keys every time.
nlohmann::json to_json(const SharedLink& link) {
  return {{"id", link.id},
          {"expiry", link.expiry},
          {"link", link.link},
          {"deleteToken", link.delete_token},
          {"createdAt", link.created_at},
          {"expiresAt", link.expires_at ? nlohmann::json(*link.expires_at) : nlohmann::json()},
          {"password", link.password},
          {"width", link.width},
          {"height", link.height}};
}

std::vector<SharedLink> load_share_links(const std::filesystem::path&, std::int64_t) { return {}; }

std::int64_t now_unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace tr::library
