// Signing for the update tests: a minisign key pair made at test time, either by Debian's
// minisign command (CommandKey, for the update artifacts) or with libsodium (TestKey, for
// signatures the command never makes); the public key as the configuration writes it, and
// signature files (legacy or pre-hashed) as the manifest carries them, base64 encoded.
#pragma once

#include <sodium.h>
#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>

namespace tr::test {

inline std::string to_base64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct TestKey {
  std::array<unsigned char, 8> id{};
  std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> public_key{};
  std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret_key{};

  static TestKey make() {
    if (sodium_init() < 0) std::abort();
    TestKey key;
    crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
    randombytes_buf(key.id.data(), key.id.size());
    return key;
  }

  // The key line's bytes: "Ed", the key id, the public key.
  std::string key_line() const {
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(id.data()), id.size());
    raw.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
    return to_base64(raw);
  }

  // The configuration's form: base64 of the two-line public-key file.
  std::string pubkey_setting() const {
    return to_base64("untrusted comment: minisign public key test\n" + key_line() + "\n");
  }

  // A signature file of `data` with the trusted comment, base64 encoded.
  std::string sign(std::string_view data, std::string_view trusted_comment,
                   bool prehashed = true) const {
    std::array<unsigned char, crypto_sign_BYTES> signature{};
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    if (prehashed) {
      std::array<unsigned char, 64> digest{};
      crypto_generichash(digest.data(), digest.size(), bytes, data.size(), nullptr, 0);
      crypto_sign_detached(signature.data(), nullptr, digest.data(), digest.size(), secret_key.data());
    } else {
      crypto_sign_detached(signature.data(), nullptr, bytes, data.size(), secret_key.data());
    }
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(id.data()), id.size());
    line.append(reinterpret_cast<const char*>(signature.data()), signature.size());

    std::string global_input(reinterpret_cast<const char*>(signature.data()), signature.size());
    global_input += trusted_comment;
    std::array<unsigned char, crypto_sign_BYTES> global{};
    crypto_sign_detached(global.data(), nullptr,
                         reinterpret_cast<const unsigned char*>(global_input.data()),
                         global_input.size(), secret_key.data());

    const std::string file = "untrusted comment: signature from minisign secret key\n" +
                             to_base64(line) + "\ntrusted comment: " +
                             std::string(trusted_comment) + "\n" +
                             to_base64(std::string_view(reinterpret_cast<const char*>(global.data()),
                                                        global.size())) +
                             "\n";
    return to_base64(file);
  }
};

// A key pair of the minisign command (without a password), in a scratch folder of its own;
// it signs with the same command. A step that fails aborts the test program.
class CommandKey {
 public:
  CommandKey() {
    char pattern[] = "/tmp/tessarune-minisign-XXXXXX";
    if (::mkdtemp(pattern) == nullptr) std::abort();
    m_folder = pattern;
    run("minisign -G -W -p key.pub -s key.sec");
  }
  ~CommandKey() {
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
  }
  CommandKey(const CommandKey&) = delete;
  CommandKey& operator=(const CommandKey&) = delete;

  // The public-key file, base64 encoded as the configuration writes it.
  std::string pubkey_setting() const { return to_base64(read("key.pub")); }

  // The command's signature file of `data` with the trusted comment, base64 encoded.
  std::string sign(std::string_view data, std::string_view trusted_comment,
                   bool prehashed = true) const {
    std::ofstream(m_folder / "artifact", std::ios::binary) << data;
    run(std::string("minisign -S ") + (prehashed ? "" : "-l ") +
        "-s key.sec -m artifact -x artifact.minisig -t " + quoted(trusted_comment));
    return to_base64(read("artifact.minisig"));
  }

  // Signs a file where it lies, next to it as <file>.minisig; answers that signature file.
  std::string sign_file(const std::filesystem::path& file, std::string_view trusted_comment) const {
    run("minisign -S -s key.sec -m " + quoted(file.string()) + " -t " + quoted(trusted_comment));
    std::ifstream in(file.string() + ".minisig", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  static std::string quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  }
  void run(const std::string& command) const {
    const std::string line = "cd " + quoted(m_folder.string()) + " && " + command + " >/dev/null 2>&1";
    if (std::system(line.c_str()) != 0) std::abort();
  }
  std::string read(const char* name) const {
    std::ifstream in(m_folder / name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  std::filesystem::path m_folder;
};

}  // namespace tr::test
