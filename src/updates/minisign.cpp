/*
 * Decodes and checks minisign keys and signatures. Both files arrive as base64 around a text whose
 * key and signature lines are base64 again, so each reader decodes twice and checks the lengths
 * before it takes bytes at fixed offsets. Verification goes from the file's form to the key id,
 * then to the signature over the data, then to the second signature over the first one and the
 * trusted comment. The comment is handed out after both hold, and signed_version can then look for
 * a version in it.
 */
#include "updates/minisign.h"

#include <sodium.h>

#include <cstring>
#include <vector>

#include "base/text.h"

namespace tr::updates {

namespace {

constexpr std::string_view kTrustedPrefix = "trusted comment: ";
// Has no final space, so a line with an empty comment matches too. The trusted prefix keeps its
// space because everything after it is signed text.
constexpr std::string_view kUntrustedPrefix = "untrusted comment:";

bool sodium_ready() {
  // The static runs sodium_init once, even when first calls overlap. It answers 1 when the library
  // was already initialised, so only a negative value is a failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::optional<std::vector<std::uint8_t>> from_base64(std::string_view text) {
  // Four characters give at most three bytes, and the extra 3 covers an incomplete group: 5
  // characters get room for 6 bytes.
  std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Blanks and line ends are skipped. Because an end pointer is passed, libsodium reports where it
  // stopped instead of failing on leftover characters, so the comparison with the text's end is
  // what refuses them.
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                        &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(length);
  return out;
}

// Reads one code point at a time: the lead byte gives the number of further bytes and the top
// bits, and each further byte adds six bits. E2 82 AC starts with 2, becomes 0x82 and ends as
// 0x20AC.
bool is_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, point = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, point = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, point = c & 0x07;
    } else {
      return false;
    }
    // The sequence's last byte sits at i + extra, so one cut off by the end of the text is refused
    // before it is read.
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    // Indexed by the number of further bytes. A point below its entry was written longer than
    // needed: C0 80 gives 0, below 0x80. Surrogates and points past 0x10FFFF are refused as well.
    static constexpr std::uint32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (point < kSmallest[extra] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF))
      return false;
    i += extra + 1;
  }
  return true;
}

// The lines of a text, without their line ends ("\n" or "\r\n").
std::vector<std::string_view> lines_of(std::string_view text) {
  // The views point into the caller's buffer, which must outlive them. Empty lines in between are
  // kept, but a final line end adds none: "a\n\nb\n" gives "a", "" and "b".
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The bytes 01 02 come out as "0201".
std::string hex(const std::uint8_t* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // minisign writes key ids as a little-endian number.
  for (std::size_t i = size; i-- > 0;) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 0x0F];
  }
  return out;
}

tl::unexpected<MinisignFailure> refused(std::string text) {
  return tl::unexpected<MinisignFailure>(MinisignFailure{std::move(text)});
}

}  // namespace

Result<MinisignPublicKey> read_minisign_public_key(std::string_view base64_file) {
  if (!sodium_ready()) return fail("the signature library could not start");
  const auto file = from_base64(base64_file);
  if (!file) return fail("the public key is not base64 text");
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  std::optional<std::string_view> key_line;
  // The first line that is neither empty nor an untrusted comment counts as the key, so a bare key
  // line is accepted; later lines are not looked at.
  for (auto line : lines_of(text)) {
    if (line.empty() || starts_with(line, kUntrustedPrefix)) continue;
    key_line = line;
    break;
  }
  if (!key_line) return fail("the public key file has no key line");
  const auto decoded = from_base64(*key_line);
  // The 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key. The size test must
  // stay ahead of the copies below, which read at offsets 2 and 10.
  if (!decoded || decoded->size() != 42) return fail("the public key line is not a minisign key");
  if ((*decoded)[0] != 'E' || (*decoded)[1] != 'd')
    return fail("the public key is not an Ed25519 minisign key");
  MinisignPublicKey key;
  std::memcpy(key.key_id.data(), decoded->data() + 2, 8);
  std::memcpy(key.key.data(), decoded->data() + 10, 32);
  return key;
}

tl::expected<std::string, MinisignFailure> verify_minisign(const MinisignPublicKey& key,
                                                           std::string_view signature_base64,
                                                           std::string_view data) {
  if (!sodium_ready()) return refused("the signature library could not start");
  const auto file = from_base64(signature_base64);
  if (!file) return refused("the signature is not base64 text");
  const std::string_view text(reinterpret_cast<const char*>(file->data()), file->size());
  if (!is_utf8(text)) return refused("the signature is not UTF-8 text");

  const auto lines = lines_of(text);
  // Lines count by position: untrusted comment, signature, trusted comment, global signature. The
  // size is tested first so that the indexes exist.
  if (lines.size() < 4 || !starts_with(lines[0], kUntrustedPrefix) ||
      !starts_with(lines[2], kTrustedPrefix))
    return refused("the signature is not a minisign signature file");
  const auto signature = from_base64(lines[1]);
  const auto global = from_base64(lines[3]);
  // 74 is 2 algorithm bytes, 8 of key id and 64 of signature; the global signature is the bare 64.
  if (!signature || signature->size() != 74 || !global || global->size() != 64)
    return refused("the signature is not a minisign signature file");

  const std::uint8_t* algorithm = signature->data();
  const std::uint8_t* key_id = signature->data() + 2;
  const std::uint8_t* sig = signature->data() + 10;
  // Only picks the clearer message for a file signed with another key. The id proves nothing by
  // itself; the signature checks below decide.
  if (std::memcmp(key_id, key.key_id.data(), 8) != 0)
    return refused(format("the signature was made with key {}, not with the trusted key {}",
                          hex(key_id, 8), hex(key.key_id.data(), 8)));

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  // Starts as a failure, so only a verification that answers 0 gets past the test below.
  int verified = -1;
  if (algorithm[0] == 'E' && algorithm[1] == 'd') {
    verified = crypto_sign_verify_detached(sig, bytes, data.size(), key.key.data());
  } else if (algorithm[0] == 'E' && algorithm[1] == 'D') {
    // The full 64 bytes are needed: BLAKE2b mixes the output length into the hash, so a shorter
    // digest would not be a prefix of this one and no signature would match.
    std::array<unsigned char, crypto_generichash_BYTES_MAX> digest{};
    static_assert(crypto_generichash_BYTES_MAX == 64);
    if (crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0) != 0)
      return refused("the signed file could not be hashed");
    verified = crypto_sign_verify_detached(sig, digest.data(), digest.size(), key.key.data());
  } else {
    return refused("the signature uses an algorithm minisign does not define");
  }
  if (verified != 0) return refused("the signature does not match the file");

  // The global signature covers the file's signature and the trusted comment.
  const std::string_view comment = lines[2].substr(kTrustedPrefix.size());
  // Takes the 64 signature bytes without algorithm and key id, then the comment without its prefix
  // and line end. The bytes must be exactly those that were signed; a kept "\r" would make the
  // check fail.
  std::vector<unsigned char> signed_part(sig, sig + 64);
  signed_part.insert(signed_part.end(), comment.begin(), comment.end());
  if (crypto_sign_verify_detached(global->data(), signed_part.data(), signed_part.size(),
                                  key.key.data()) != 0)
    return refused("the trusted comment does not match its signature");
  // Copied, because the view points into the decoded file, which ends with this function.
  return std::string(comment);
}

std::optional<std::string> signed_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::size_t at = 0;
  // The first field with a value wins, and a bare "version:" is passed over.
  // "timestamp:1\tversion:1.2.0" gives "1.2.0".
  while (at < trusted_comment.size()) {
    const auto start = trusted_comment.find_first_not_of(" \t", at);
    if (start == std::string_view::npos) break;
    auto end = trusted_comment.find_first_of(" \t", start);
    if (end == std::string_view::npos) end = trusted_comment.size();
    const std::string_view field = trusted_comment.substr(start, end - start);
    if (starts_with(field, kField) && field.size() > kField.size())
      return std::string(field.substr(kField.size()));
    at = end;
  }
  return std::nullopt;
}

}  // namespace tr::updates
