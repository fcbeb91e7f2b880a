/*
 * Holds two fixed tables joined by id: the menu entries and the web pages. A new web target needs
 * an entry in both, while an entry in the menu table alone gets no address and must be handled by
 * the share command itself. The address check works on the text alone.
 */
#include "delivery/share_targets.h"

#include <nlohmann/json.hpp>

namespace tr::delivery {

namespace {

struct WebShareTarget {
  const char* id;
  const char* address;
};

// The sites' own pages for a new post, ready to paste the copied capture into.
constexpr WebShareTarget kWebShareTargets[] = {
    {"x", "https://x.com/compose/post"},
    {"linkedin", "https://www.linkedin.com/feed/?shareActive=true"},
    {"reddit", "https://www.reddit.com/submit?type=IMAGE"},
};

}  // namespace

const std::vector<ShareTarget>& share_targets() {
  static const std::vector<ShareTarget> targets = {
      {"windows", "Open with…", "Op"},
      {"print", "Print\u2026", "Pr"},
      {"x", "X", "X"},
      {"linkedin", "LinkedIn", "in"},
      {"reddit", "Reddit", "r/"},
  };
  return targets;
}

std::string share_targets_json() {
  // The ordered type keeps the keys as written; the plain json type would sort them and put
  // "monogram" before "name".
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const auto& target : share_targets())
    list.push_back({{"id", target.id}, {"name", target.name}, {"monogram", target.monogram}});
  return list.dump();
}

std::optional<std::string> web_share_address(std::string_view id) {
  for (const auto& target : kWebShareTargets)
    if (id == target.id) return std::string(target.address);
  return std::nullopt;
}

bool is_secure_web_address(std::string_view address) {
  constexpr std::string_view scheme = "https://";
  if (address.substr(0, scheme.size()) != scheme) return false;
  const std::string_view rest = address.substr(scheme.size());
  const auto host_end = rest.find_first_of("/?#");
  const std::string_view host = rest.substr(0, host_end);
  if (host.empty() || host.front() == '.' || host.front() == '-') return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-' || c == ':';
    if (!ok) return false;  // no user info, no spaces, no odd characters in the host
  }
  for (char c : rest) {
    // Where char is signed, UTF-8 bytes would be negative; the cast makes them 0x80 and above, so
    // the upper bound catches them.
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7f || c == '"' || c == '\'' || c == '<' || c == '>' ||
        c == '\\' || c == '`')
      return false;
  }
  return true;
}

}  // namespace tr::delivery
