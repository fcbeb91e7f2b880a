// Building the page table from a page build folder: walk, compress, hash and render the C++
// source that defines page_table(). Used by the asset_gen build tool. Pure functions, any
// thread; failures come back as Results naming the file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tr::config {

// One file of the folder, ready for the table.
struct PackedFile {
  std::string path;        // "/" + the path relative to the folder, "/" separators
  std::string compressed;  // one complete brotli stream of the whole file
  std::size_t plain_size = 0;
  bool is_script = false;  // a ".js" file
};

struct Pack {
  std::vector<PackedFile> files;           // ascending by path (byte order)
  std::vector<std::string> script_hashes;  // one per script file, ascending
};

// Every regular file under the folder as (table key, file on disk), ascending by key.
Result<std::vector<std::pair<std::string, std::filesystem::path>>> list_page_files(
    const std::filesystem::path& folder);

// The whole input as one brotli stream: quality 11, window 22 bits.
Result<std::string> brotli_compress(std::string_view plain);

// "'sha256-" + the padded standard base64 of SHA-256(plain) + "'": 53 characters.
std::string script_hash_text(std::string_view plain);

// Lists, reads, compresses and hashes every file of the folder.
Result<Pack> pack_folder(const std::filesystem::path& folder);

// The C++ source that defines tr::config::page_table() with the pack's entries.
std::string render_table_source(const Pack& pack);

// Writes the content unless the file already holds exactly it (via a temporary file and a
// rename, so a reader never sees half a file). Answers whether it wrote.
Result<bool> write_if_changed(const std::filesystem::path& file, std::string_view content);

}  // namespace tr::config
