#include "config/asset_pack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>

#include <brotli/encode.h>
#include <openssl/evp.h>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/file_helpers.h"
#include "base/text.h"

namespace fs = std::filesystem;

namespace tr::config {
namespace {

Result<std::string> read_whole_file(const fs::path& file) {
  auto bytes = tr::read_whole_file(file);
  if (!bytes)
    return fail(format("Couldn't read {}: {}", file.string(), errno_text(bytes.error().value())));
  return std::move(*bytes);
}

// One byte of a narrow string literal. Octal escapes are always three digits, so a digit
// that follows one is never taken as part of it; hex escapes (which are greedy) are avoided.
void append_literal_byte(std::string& out, unsigned char byte) {
  if (byte == '"' || byte == '\\' || byte == '?') {
    out += '\\';
    out += static_cast<char>(byte);
  } else if (byte >= 0x20 && byte < 0x7f) {
    out += static_cast<char>(byte);
  } else {
    out += '\\';
    out += static_cast<char>('0' + (byte >> 6));
    out += static_cast<char>('0' + ((byte >> 3) & 7));
    out += static_cast<char>('0' + (byte & 7));
  }
}

std::string cpp_literal(std::string_view text) {
  std::string out = "\"";
  for (char c : text) append_literal_byte(out, static_cast<unsigned char>(c));
  return out + "\"";
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

Result<std::vector<std::pair<std::string, fs::path>>> list_page_files(const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(folder, ec))
    return fail(format("The page folder {} does not exist", folder.string()));
  if (!fs::is_directory(folder, ec))
    return fail(format("The page folder {} is not a folder", folder.string()));

  std::vector<std::pair<std::string, fs::path>> files;
  fs::recursive_directory_iterator it(folder, fs::directory_options::follow_directory_symlink, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    if (entry.is_directory(type_ec)) continue;
    if (!entry.is_regular_file(type_ec))
      return fail(format("{} is not a regular file", entry.path().string()));
    std::string relative = entry.path().lexically_relative(folder).generic_string();
    if (relative.empty() || relative == "." || starts_with(relative, ".."))
      return fail(format("Couldn't name {} relative to {}", entry.path().string(),
                         folder.string()));
    files.emplace_back("/" + relative, entry.path());
  }
  if (ec)
    return fail(format("Couldn't list the page folder {}: {}", folder.string(), ec.message()));
  std::sort(files.begin(), files.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return files;
}

Result<std::string> brotli_compress(std::string_view plain) {
  std::string out(BrotliEncoderMaxCompressedSize(plain.size()), '\0');
  if (out.empty()) out.resize(plain.size() + 1024);  // 0 means "too large to bound"
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(11, 22, BROTLI_MODE_GENERIC, plain.size(),
                             reinterpret_cast<const std::uint8_t*>(plain.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return fail(format("Couldn't compress {} bytes with brotli", plain.size()));
  out.resize(size);
  return out;
}

std::string script_hash_text(std::string_view plain) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  if (!EVP_Digest(plain.data(), plain.size(), digest, &digest_size, EVP_sha256(), nullptr)) {
    std::fprintf(stderr, "SHA-256 is not available from OpenSSL\n");
    std::abort();
  }
  unsigned char base64[4 * ((EVP_MAX_MD_SIZE + 2) / 3) + 1];
  int length = EVP_EncodeBlock(base64, digest, static_cast<int>(digest_size));
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), length) + "'";
}

Result<Pack> pack_folder(const fs::path& folder) {
  auto listed = list_page_files(folder);
  if (!listed) return fail(listed.error());

  Pack pack;
  pack.files.resize(listed->size());
  std::vector<std::optional<std::string>> errors(listed->size());
  std::vector<std::string> hashes(listed->size());

  // Brotli at quality 11 is slow; the files are independent, so compress them side by side.
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < listed->size(); i = next++) {
      const auto& [key, file] = (*listed)[i];
      auto plain = read_whole_file(file);
      if (!plain) {
        errors[i] = plain.error();
        continue;
      }
      auto compressed = brotli_compress(*plain);
      if (!compressed) {
        errors[i] = format("{}: {}", file.string(), compressed.error());
        continue;
      }
      PackedFile& packed = pack.files[i];
      packed.path = key;
      packed.compressed = std::move(*compressed);
      packed.plain_size = plain->size();
      packed.is_script = ends_with(key, ".js");
      if (packed.is_script) hashes[i] = script_hash_text(*plain);
    }
  };
  std::size_t thread_count =
      std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  thread_count = std::min(thread_count, std::max<std::size_t>(listed->size(), 1));
  std::vector<std::thread> threads;
  try {
    for (std::size_t i = 1; i < thread_count; ++i) threads.emplace_back(work);
  } catch (const std::system_error&) {
    // Fewer helpers than hoped; this thread still does the rest.
  }
  work();
  for (auto& thread : threads) thread.join();

  for (std::size_t i = 0; i < errors.size(); ++i)
    if (errors[i]) return fail(*errors[i]);
  for (std::size_t i = 0; i < hashes.size(); ++i)
    if (pack.files[i].is_script) pack.script_hashes.push_back(std::move(hashes[i]));
  std::sort(pack.script_hashes.begin(), pack.script_hashes.end());
  return pack;
}

std::string render_table_source(const Pack& pack) {
  std::size_t total = 0;
  for (const auto& file : pack.files) total += file.compressed.size();

  std::string out;
  out.reserve(total * 3 + 4096);
  out +=
      "// Generated by asset_gen from the page build folder; do not edit.\n"
      "#include <string_view>\n\n"
      "#include \"config/asset_table.h\"\n\n"
      "#pragma GCC diagnostic ignored \"-Woverlength-strings\"\n\n"
      "namespace {\n\n";

  // All compressed files back to back in one literal; entries point into it.
  out += format("alignas(16) constexpr unsigned char kBlob[{}] =\n\"", total + 1);
  std::size_t line = 0;
  for (const auto& file : pack.files) {
    for (char c : file.compressed) {
      std::size_t before = out.size();
      append_literal_byte(out, static_cast<unsigned char>(c));
      line += out.size() - before;
      if (line >= 120) {
        out += "\"\n\"";
        line = 0;
      }
    }
  }
  out += "\";\n\n";

  if (!pack.files.empty()) {
    out += "constexpr tr::config::AssetEntry kEntries[] = {\n";
    std::size_t offset = 0;
    for (const auto& file : pack.files) {
      out += format("    {std::string_view({}, {}), kBlob + {}, {}},\n", cpp_literal(file.path),
                    file.path.size(), offset, file.compressed.size());
      offset += file.compressed.size();
    }
    out += "};\n\n";
  }
  if (!pack.script_hashes.empty()) {
    out += "constexpr std::string_view kScriptHashes[] = {\n";
    for (const auto& hash : pack.script_hashes) out += format("    {},\n", cpp_literal(hash));
    out += "};\n\n";
  }
  out += format("constexpr tr::config::AssetTable kTable{{}, {}, {}, {}};\n\n",
                pack.files.empty() ? "nullptr" : "kEntries", pack.files.size(),
                pack.script_hashes.empty() ? "nullptr" : "kScriptHashes",
                pack.script_hashes.size());
  out +=
      "}  // namespace\n\n"
      "const tr::config::AssetTable& tr::config::page_table() { return kTable; }\n";
  return out;
}

Result<bool> write_if_changed(const fs::path& file, std::string_view content) {
  std::error_code ec;
  if (fs::exists(file, ec)) {
    auto existing = read_whole_file(file);
    if (existing && *existing == content) return false;
  }
  if (file.has_parent_path()) {
    fs::create_directories(file.parent_path(), ec);
    if (ec)
      return fail(format("Couldn't create the folder {}: {}", file.parent_path().string(),
                         ec.message()));
  }
  AtomicWriteOptions options;
  options.temporary = file;
  options.temporary += ".tmp";
  options.reuse_temporary = true;
  const fs::path& temporary = options.temporary;
  auto written = write_file_atomically(file, content, options);
  if (!written) {
    const WriteFailure& failure = written.error();
    if (failure.step == WriteFailure::Step::Replace)
      return fail(format("Couldn't replace {}: {}", file.string(), failure.code.message()));
    return fail(
        format("Couldn't write {}: {}", temporary.string(), errno_text(failure.code.value())));
  }
  return true;
}

}  // namespace tr::config
