// minisign signatures (the published format) over libsodium: public-key files, legacy (Ed)
// and pre-hashed (ED, BLAKE2b-512) signatures, and the trusted comment each signature carries.
// Pure functions; any thread. Failures are values naming what did not verify.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

#include "base/result.h"

namespace tr::updates {

struct MinisignPublicKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> key{};  // Ed25519
};

// Reads a public key given as base64 text of a minisign public-key file (an untrusted comment
// line and the key line).
Result<MinisignPublicKey> read_minisign_public_key(std::string_view base64_file);

struct MinisignFailure {
  std::string text;
};

// Verifies `data` against a signature given as base64 text of a minisign signature file and
// answers its trusted comment. Fails when the text is not base64, not UTF-8, not a signature
// file, made with another key, or when either signature does not verify.
tl::expected<std::string, MinisignFailure> verify_minisign(const MinisignPublicKey& key,
                                                           std::string_view signature_base64,
                                                           std::string_view data);

// The version a trusted comment was signed for: the value of its field "version:" (fields are
// separated by tabs or spaces), or nothing.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace tr::updates
