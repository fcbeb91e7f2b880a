/*
 * Checks that minisign public keys and signatures are read and verified, and that the version a
 * signature vouches for is taken from its trusted comment. Most tests make a fresh TestKey, pass
 * its base64 key setting through read_minisign_public_key, sign kData and give the result to
 * verify_minisign, which answers the trusted comment or an error with a text. The last test
 * replaces TestKey with the installed minisign command, so that the reader is not judged only
 * against signatures the test helper builds itself.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "support/test_support.h"
#include "updates/minisign.h"
#include "updates/update_signing.h"

namespace tr::updates {
namespace {

// The literal is split after \x7f because a hex escape would otherwise take in the E of ELF. The
// explicit length of 26 keeps the bytes after the embedded NUL, which a plain C string would cut
// off.
const std::string kData = std::string("\x7f" "ELF new Tessarune\0\xff bytes", 26);

// Reads the key through the code under test. It uses EXPECT because ASSERT returns without a value
// and so cannot stand in a function that returns one; a failed read is recorded and yields a
// value-initialized key.
MinisignPublicKey public_key(const test::TestKey& key) {
  auto read = read_minisign_public_key(key.pubkey_setting());
  EXPECT_TRUE(read) << read.error();
  return read ? *read : MinisignPublicKey{};
}

TEST(Minisign, VerifiesLegacyAndPreHashedSignaturesAndAnswersTheTrustedComment) {
  const auto key = test::TestKey::make();
  // Both forms sign the same data: legacy signs the bytes themselves, pre-hashed signs their
  // 64-byte BLAKE2b digest.
  for (bool prehashed : {false, true}) {
    const auto signature = key.sign(kData, "timestamp:1741340000\tfile:tessarune\tversion:0.9.0",
                                    prehashed);
    auto comment = verify_minisign(public_key(key), signature, kData);
    ASSERT_TRUE(comment) << comment.error().text;
    EXPECT_EQ(*comment, "timestamp:1741340000\tfile:tessarune\tversion:0.9.0");
  }
}

TEST(Minisign, RefusesWhatDoesNotVerify) {
  const auto key = test::TestKey::make();
  const auto other = test::TestKey::make();
  const auto good = key.sign(kData, "version:0.9.0");

  // The trusted comment changed after signing: the signature line stays valid, the global
  // signature does not.
  std::string file;
  {
    std::vector<unsigned char> raw(good.size());
    std::size_t length = 0;
    // Decoded bytes are fewer than base64 characters, so a buffer as long as the text is enough;
    // `length` receives the real size.
    sodium_base642bin(raw.data(), raw.size(), good.data(), good.size(), nullptr, &length, nullptr,
                      sodium_base64_VARIANT_ORIGINAL);
    file.assign(reinterpret_cast<const char*>(raw.data()), length);
    // Old and new text are both 13 characters, so nothing else in the file moves.
    file.replace(file.find("version:0.9.0"), 13, "version:9.9.9");
  }
  std::string tampered_data = kData;
  // Flips the lowest bit of the fourth byte, turning F into G while the size stays the same.
  tampered_data[3] ^= 1;

  struct Case {
    const char* name;
    MinisignPublicKey key;
    std::string signature;
    std::string data;
    std::string reason;
  };
  // Each row expects its own reason, so a refusal at the wrong step fails the test even though the
  // signature was refused.
  const Case cases[] = {
      {"changed bytes", public_key(key), good, tampered_data, "the signature does not match the file"},
      {"changed trusted comment", public_key(key), test::to_base64(file), kData,
       "the trusted comment does not match its signature"},
      {"not base64", public_key(key), "%%%not base64%%%", kData, "the signature is not base64 text"},
      {"not text", public_key(key), test::to_base64("untrusted comment: \xff\xfe\n"), kData,
       "the signature is not UTF-8 text"},
      {"not a signature file", public_key(key), test::to_base64("hello\nworld\n"), kData,
       "the signature is not a minisign signature file"},
  };
  for (const auto& c : cases) {
    auto verified = verify_minisign(c.key, c.signature, c.data);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error().text, c.reason) << c.name;
  }

  // Another key with the same id does not verify; another id is named in the failure.
  MinisignPublicKey same_id = public_key(other);
  // Giving the other key this id takes the id mismatch away, leaving the key bytes as the only
  // difference.
  same_id.key_id = public_key(key).key_id;
  EXPECT_FALSE(verify_minisign(same_id, good, kData));
  auto wrong_key = verify_minisign(public_key(other), good, kData);
  ASSERT_FALSE(wrong_key);
  EXPECT_NE(wrong_key.error().text.find("not with the trusted key"), std::string::npos)
      << wrong_key.error().text;
}

TEST(Minisign, ReadsTheConfiguredKeyAndRefusesOthers) {
  // The configuration's key: a comment line naming key 6CD5F8DAE8E59041 and its key line.
  auto configured = read_minisign_public_key(
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXkgNkNENUY4REFFOEU1OTA0MQpSV1JCa09YbzJ2"
      "alZiSW5IaytHUVN2Y0JDSjFyRUV2dXZqdU9ZVXkrekJnV242MC9KbUJpY3BibAo=");
  ASSERT_TRUE(configured) << configured.error();
  // The id is written 6CD5F8DAE8E59041 with its highest byte first, so its last pair, 41, is at
  // index 0 and its first, 6C, at index 7.
  EXPECT_EQ(configured->key_id[0], 0x41);  // stored little-endian
  EXPECT_EQ(configured->key_id[7], 0x6C);

  EXPECT_EQ(read_minisign_public_key("not base64!").error(), "the public key is not base64 text");
  EXPECT_EQ(read_minisign_public_key(test::to_base64("untrusted comment: only\n")).error(),
            "the public key file has no key line");
  // Four base64 characters hold at most three bytes, while a key line has 42: two for the
  // algorithm, eight for the id and 32 for the key.
  EXPECT_EQ(read_minisign_public_key(test::to_base64("untrusted comment: x\nRWQ=\n")).error(),
            "the public key line is not a minisign key");
}

TEST(Minisign, TheSignedVersionIsTheVersionFieldOfTheTrustedComment) {
  struct Case {
    const char* comment;
    std::optional<std::string> version;
  };
  // Fields may be parted by a tab or a space, and `version:` counts only at the start of a field,
  // so file:version:0.9.0 has none. An empty value is no version either.
  const Case cases[] = {
      {"timestamp:1741340000\tfile:tessarune\tversion:0.9.0", "0.9.0"},
      {"version:1.0.0-beta.1 file:tessarune", "1.0.0-beta.1"},
      {"timestamp:1741340000\tfile:tessarune", std::nullopt},
      {"file:version:0.9.0", std::nullopt},
      {"version:", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(signed_version(c.comment), c.version) << c.comment;
}

// Keys and signatures made by Debian's minisign command read and verify the same way.
TEST(Minisign, AcceptsWhatTheMinisignCommandSigns) {
  // Needs the command on the PATH; without it the test is skipped, not failed.
  if (std::system("minisign -v >/dev/null 2>&1") != 0) GTEST_SKIP() << "minisign is not installed";
  test::ScratchFolder folder;
  const auto at = [&](const char* name) { return (folder.path() / name).string(); };
  test::write_text(at("tessarune"), kData);
  // The steps run inside the scratch folder, where the data file must already lie. The two
  // signatures get separate names with -x so that the legacy one (-l) does not overwrite the
  // other.
  const std::string make =
      "cd " + folder.path().string() +
      " && minisign -G -W -p key.pub -s key.sec >/dev/null"
      " && minisign -S -s key.sec -m tessarune -x hashed.minisig -t 'file:tessarune version:0.9.0' >/dev/null"
      " && minisign -S -l -s key.sec -m tessarune -x legacy.minisig -t 'version:0.9.0' >/dev/null";
  // The steps are joined by &&, so a failure in one stops the rest and shows in the status.
  ASSERT_EQ(std::system(make.c_str()), 0);

  auto key = read_minisign_public_key(test::to_base64(test::read_text(at("key.pub"))));
  ASSERT_TRUE(key) << key.error();
  for (const char* file : {"hashed.minisig", "legacy.minisig"}) {
    // The command writes plain text files, while the readers expect the whole file wrapped in
    // base64 once more.
    auto comment = verify_minisign(*key, test::to_base64(test::read_text(at(file))), kData);
    ASSERT_TRUE(comment) << file << ": " << comment.error().text;
    EXPECT_EQ(signed_version(*comment), "0.9.0") << file;
    // One byte appended to the data must be enough to break either form.
    EXPECT_FALSE(verify_minisign(*key, test::to_base64(test::read_text(at(file))), kData + "x"))
        << file;
  }
}

}  // namespace
}  // namespace tr::updates
