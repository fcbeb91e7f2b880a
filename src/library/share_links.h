// Stored share links. The sealed share-link store arrives with share links; until then no link
// is ever stored and the list is empty.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tr::library {

struct SharedLink {
  std::string id, expiry, link, delete_token;
  std::int64_t created_at = 0;
  std::optional<std::int64_t> expires_at;
  bool password = false;
  std::uint32_t width = 0, height = 0;
};

nlohmann::json to_json(const SharedLink& link);

// The stored links that have not expired at `now_ms`, newest first. Callers hold the
// share-link lock of the library state.
std::vector<SharedLink> load_share_links(const std::filesystem::path& file, std::int64_t now_ms);

std::int64_t now_unix_ms();

}  // namespace tr::library
