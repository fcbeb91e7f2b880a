// The program's fixed application configuration: identity and version, the page policy, the
// updater settings and the origins the shell serves under. Constant data and pure functions;
// any thread, no failure path.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/asset_table.h"

namespace tr::config {

inline constexpr std::string_view kIdentifier = "com.dravel.tessarune";
inline constexpr std::string_view kProductName = "Tessarune";
inline constexpr std::string_view kVersion = "0.8.0";

// The package information the shell and the program read.
struct PackageInfo {
  std::string_view name = kProductName;
  std::string_view version = kVersion;
  std::string_view authors = "Dravel";
  std::string_view description = "Tessarune: a small, fast screenshot tool";
  std::string_view short_name = "tessarune";
};
inline constexpr PackageInfo kPackage{};

// The origin the shell serves the page table under, and the origins under which pages reach
// its command channel ("ipc:") and its file scheme ("asset:").
inline constexpr std::string_view kPageOrigin = "tessarune://localhost";
inline constexpr std::string_view kCommandOrigin = "ipc://localhost";
inline constexpr std::string_view kFileOrigin = "asset://localhost";

// The updater facility's settings: {"endpoints": [...], "pubkey": "...",
// "requireSignedVersion": true}, and the plugin settings that hold it under "updater".
nlohmann::json updater_settings();
nlohmann::json plugin_settings();

// The five configured directives, joined by "; ".
std::string configured_content_security_policy();

// The policy every page is served with: the configured directives followed by
// "script-src 'self'" and the table's script hashes, then "object-src 'none'",
// "base-uri 'none'" and "form-action 'none'" (no page embeds plug-in content, sets a base
// address or submits a form).
std::string content_security_policy(const AssetTable& table);

// The hash sources of a page's inline scripts: an (empty) list for each of the eight pages,
// none for any other path. The path is a table path without query ("/scroll.html").
std::optional<std::span<const std::string_view>> inline_script_hashes(std::string_view page_path);

}  // namespace tr::config
