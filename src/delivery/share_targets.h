// The share targets of the Send menu: the fixed list the page shows, and the web pages a share
// opens. Pure data and functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tr::delivery {

inline constexpr const char* kNoSuchShare = "That way of sharing isn't available.";
inline constexpr const char* kNotSecureAddress =
    "Only secure web addresses (https) are opened for sharing.";

// One entry of the list shown to the user.
struct ShareTarget {
  std::string id;        // the key sent back to `share_to`
  std::string name;      // shown in the menu
  std::string monogram;  // shown on the tile when no icon is available
};

// The five targets in menu order: the system share, printing, then the three web sites.
const std::vector<ShareTarget>& share_targets();

// The `share_targets` answer: [{"id","name","monogram"}, ...] with the keys in this order.
std::string share_targets_json();

// The new-post page of a web target (exact, case-sensitive id), or nothing for any other id.
std::optional<std::string> web_share_address(std::string_view id);

// Whether the text is an address this program hands to the browser: "https://", a host, and
// nothing but printable ASCII without spaces or quotes.
bool is_secure_web_address(std::string_view address);

}  // namespace tr::delivery
