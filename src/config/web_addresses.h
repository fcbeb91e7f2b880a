// The web addresses the build knows: the maker's home page and the share server.
#pragma once

#include <string_view>

namespace tr::config {

inline constexpr std::string_view kHomePage = "https://tessarune.app/";
inline constexpr std::string_view kShareServer = "https://share.tessarune.app";
inline constexpr std::string_view kPasskeyPage = "https://share.tessarune.app/passkey/";

}  // namespace tr::config
