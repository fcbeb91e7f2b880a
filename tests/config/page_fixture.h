// Test helpers: a temporary folder holding a small page build, and an in-memory table of it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/asset_pack.h"
#include "config/asset_table.h"

namespace tr::config::fixture {

// A fresh folder under the temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tr-config-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    m_path = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

inline std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A small page build: pages, scripts (two modules share a name), a stylesheet, locale
// dictionaries, a binary file with every byte value and an empty file. Keys are table paths.
inline std::map<std::string, std::string> sample_pages() {
  std::string big_script;
  for (int i = 0; i < 400; ++i)
    big_script += "export function part" + std::to_string(i) + "(x) { return x * " +
                  std::to_string(i) + "; }\n";
  std::string every_byte;
  for (int round = 0; round < 3; ++round)
    for (int b = 0; b < 256; ++b) every_byte += static_cast<char>(b);
  return {
      {"/overlay.html",
       "<!doctype html><html><head><title>Tessarune capture</title>"
       "<script type=\"module\" src=\"/assets/overlay-Bq3x_9Zk.js\"></script></head></html>\n"},
      {"/scroll.html", "<!doctype html><title>Tessarune</title>\n"},
      {"/sync.html", "<!doctype html><title>Sync</title>\n"},
      {"/assets/overlay-Bq3x_9Zk.js", big_script},
      {"/assets/t-AbC123_-.js", "export const t = (s) => s;\n"},
      {"/assets/t-AbC123_-.css", ":root { color-scheme: light dark; }\n"},
      {"/assets/burst-00000000.js", "export const burst = 'card';\n"},
      {"/assets/burst-11111111.js", "export const burst = 'review';\n"},
      {"/locales/de.json", "{\"Capture region\": \"Bereich aufnehmen\", \"\xc3\xbc\": 1}\n"},
      {"/locales/pt-BR.json", "{}\n"},
      {"/icons/raw.bin", every_byte},
      {"/empty.txt", ""},
  };
}

inline void write_pages(const std::filesystem::path& folder,
                        const std::map<std::string, std::string>& pages) {
  for (const auto& [key, bytes] : pages) write_file(folder / key.substr(1), bytes);
}

// A table over a pack's bytes, as the generated source would lay it out.
struct MemoryTable {
  explicit MemoryTable(Pack packed) : pack(std::move(packed)) {
    for (const auto& file : pack.files)
      entries.push_back({file.path,
                         reinterpret_cast<const unsigned char*>(file.compressed.data()),
                         file.compressed.size()});
    for (const auto& hash : pack.script_hashes) hashes.emplace_back(hash);
    table = {entries.data(), entries.size(), hashes.data(), hashes.size()};
  }
  MemoryTable(const MemoryTable&) = delete;
  MemoryTable& operator=(const MemoryTable&) = delete;
  Pack pack;
  std::vector<AssetEntry> entries;
  std::vector<std::string_view> hashes;
  AssetTable table;
};

}  // namespace tr::config::fixture
