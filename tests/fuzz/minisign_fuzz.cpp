// Public keys and signature files as the update configuration and manifest carry them
// (base64 text of the file). Input: a flags byte (bit 0: the key part is the file itself and is
// encoded here, bit 1: the same for the signature part), then the key part and the signature
// part, each after a 16-bit little-endian length, then the signed data. An empty or unreadable
// key part stands for a fixed key, the one the seed signatures were made with.
#include <sodium.h>

#include "fuzz_support.h"
#include "settings/settings_json.h"
#include "updates/minisign.h"

using namespace tr;
using namespace tr::updates;

namespace {

// "untrusted comment: minisign public key 4E219A073CD561B8" and its key line, base64 encoded.
constexpr std::string_view kFixedKey =
    "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNEUyMTlBMDczQ0Q1NjFCOApSV1JPSVpvSFBOVmh1"
    "Q1REcEpUNklwbGlaa1M1WmFrVExhZWMvbWNWSDl4QzNtQU04SkNYMjRKSAo=";

std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

std::string_view take_part(std::string_view& input) {
  if (input.size() < 2) {
    input = {};
    return {};
  }
  const std::size_t length = static_cast<std::uint8_t>(input[0]) |
                             std::size_t{static_cast<std::uint8_t>(input[1])} << 8;
  input.remove_prefix(2);
  const std::string_view part = input.substr(0, length);
  input.remove_prefix(part.size());
  return part;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = fuzz::as_text(data, size);
  if (input.empty()) return 0;
  const std::uint8_t flags = static_cast<std::uint8_t>(input[0]);
  input.remove_prefix(1);
  const std::string_view key_part = take_part(input);
  const std::string_view signature_part = take_part(input);
  const std::string_view signed_data = input;

  const std::string key_text = flags & 1 ? to_base64(key_part) : std::string(key_part);
  const std::string signature_text =
      flags & 2 ? to_base64(signature_part) : std::string(signature_part);

  auto key = read_minisign_public_key(key_text);
  if (key) {
    // The key written as a key file of its own reads back the same.
    std::string line = "Ed";
    line.append(reinterpret_cast<const char*>(key->key_id.data()), key->key_id.size());
    line.append(reinterpret_cast<const char*>(key->key.data()), key->key.size());
    auto again = read_minisign_public_key(
        to_base64("untrusted comment: minisign public key\n" + to_base64(line) + "\n"));
    FUZZ_CHECK(again.has_value());
    FUZZ_CHECK(again->key_id == key->key_id && again->key == key->key);
  } else {
    key = read_minisign_public_key(kFixedKey);
    FUZZ_CHECK(key.has_value());
  }

  auto comment = verify_minisign(*key, signature_text, signed_data);
  if (comment) {
    FUZZ_CHECK(settings::is_valid_utf8(*comment));
    FUZZ_CHECK(comment->find('\n') == std::string::npos);
    if (auto version = signed_version(*comment)) {
      FUZZ_CHECK(!version->empty());
      FUZZ_CHECK(comment->find("version:" + *version) != std::string::npos);
    }
  }
  (void)signed_version(signed_data);
  return 0;
}
