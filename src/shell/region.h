// A rectangle in physical pixels of a frozen frame: top-left corner and size. Plain value.
#pragma once

#include <cstdint>

#include <nlohmann/json.hpp>

namespace tr::shell {

struct Region {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;

  friend bool operator==(const Region&, const Region&) = default;
};

// Written as {"x": .., "y": .., "w": .., "h": ..}.
inline void to_json(nlohmann::json& out, const Region& region) {
  out = nlohmann::json{{"x", region.x}, {"y", region.y}, {"w", region.w}, {"h", region.h}};
}

}  // namespace tr::shell
