// The page table: every page file compressed with brotli and compiled into the program.
// Read-only after start; lookups from any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tr::config {

struct AssetEntry {
  std::string_view path;       // "/overlay.html", "/assets/t-AbC123_-.js", "/locales/de.json"
  const unsigned char* data;   // one complete brotli stream of the whole file
  std::size_t size;
};

struct AssetTable {
  const AssetEntry* entries = nullptr;  // sorted by path
  std::size_t count = 0;
  // "'sha256-<base64>'" of every script file, ascending.
  const std::string_view* script_hashes = nullptr;
  std::size_t script_hash_count = 0;

  // The entry at exactly this path, or null. A query string is not part of the path.
  const AssetEntry* find(std::string_view path) const;
};

// The whole plain file of an entry.
Result<std::string> decompress(const AssetEntry& entry);

// The content type for a path's extension (".html" -> "text/html", ...).
std::string_view content_type_for(std::string_view path);

// The table compiled into this binary (generated at build time).
const AssetTable& page_table();

}  // namespace tr::config
