/*
 * Checks the fixed application settings and the content security policy built on them. The updater
 * settings are read as JSON, and their public key is unpacked through two base64 layers: the outer
 * one gives a two-line text, and its second line gives the raw key bytes. The policy is compared
 * as one full string, so the order of directives and hashes counts too.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "config/app_config.h"
#include "config/permissions.h"

namespace tr::config {
namespace {

// EVP_DecodeBlock writes three bytes for every four characters and counts padding as zero bytes,
// so the '=' signs are counted from the end and cut off afterwards. "QUI=" gives a length of 3
// with one padding sign, which leaves "AB". Input that it rejects comes back as an empty string.
std::string base64_decode(std::string_view text) {
  std::string out(text.size() / 4 * 3, '\0');
  int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                               reinterpret_cast<const unsigned char*>(text.data()),
                               static_cast<int>(text.size()));
  if (length < 0) return {};
  std::size_t padding = 0;
  for (auto it = text.rbegin(); it != text.rend() && *it == '='; ++it) ++padding;
  out.resize(static_cast<std::size_t>(length) - padding);
  return out;
}

TEST(AppConfig, UpdaterSettingsHoldEndpointKeyAndSignedVersions) {
  nlohmann::json updater = updater_settings();
  ASSERT_TRUE(updater.is_object());
  EXPECT_EQ(updater.size(), 3u);
  EXPECT_EQ(updater["requireSignedVersion"], true);
  ASSERT_TRUE(updater["endpoints"].is_array());
  ASSERT_EQ(updater["endpoints"].size(), 1u);
  std::string endpoint = updater["endpoints"][0];
  EXPECT_TRUE(endpoint.starts_with("https://")) << endpoint;
  EXPECT_TRUE(endpoint.ends_with("/updates/latest.json")) << endpoint;
  EXPECT_EQ(endpoint.find('/', 8), endpoint.size() - std::string("/updates/latest.json").size());

  EXPECT_EQ(plugin_settings(), nlohmann::json({{"updater", updater}}));
}

TEST(AppConfig, PublicKeyIsAMinisignKeyFile) {
  std::string pubkey = updater_settings()["pubkey"];
  ASSERT_EQ(pubkey.size(), 152u);
  std::string file = base64_decode(pubkey);
  ASSERT_FALSE(file.empty());
  ASSERT_EQ(file.back(), '\n');
  auto newline = file.find('\n');
  ASSERT_LT(newline, file.size() - 1);
  std::string comment = file.substr(0, newline);
  // Both newlines stay out of the count: for "ab\ncd\n" the size is 6 and newline is 2, so 2
  // characters are taken from index 3.
  std::string key_line = file.substr(newline + 1, file.size() - newline - 2);
  EXPECT_EQ(key_line.find('\n'), std::string::npos);
  EXPECT_TRUE(comment.starts_with("untrusted comment: ")) << comment;

  // "Ed", the 8-byte key id, the 32-byte Ed25519 key; the comment names the id in hex
  // (little-endian number, upper case).
  std::string key = base64_decode(key_line);
  ASSERT_EQ(key.size(), 42u) << key_line;
  EXPECT_EQ(key.substr(0, 2), "Ed");
  std::string id_hex;
  for (int i = 9; i >= 2; --i) {
    char byte[3];
    // Without the cast, a byte such as 0xAB could be passed as a negative int and print as
    // FFFFFFAB, of which the three-byte buffer would keep just "FF".
    std::snprintf(byte, sizeof byte, "%02X", static_cast<unsigned char>(key[i]));
    id_hex += byte;
  }
  EXPECT_TRUE(comment.ends_with(id_hex)) << comment << " vs " << id_hex;
}

TEST(AppConfig, PolicyAddsTheScriptHashesAsASixthDirectiveAndClosesPluginsBaseAndForms) {
  const std::string configured =
      "default-src 'self'; connect-src 'self' ipc: ipc://localhost; "
      "img-src 'self' data: blob: asset: asset://localhost; "
      "style-src 'self' 'unsafe-inline'; font-src 'self'";
  EXPECT_EQ(configured_content_security_policy(), configured);

  const std::string_view hashes[] = {
      "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='",
      "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='",
  };
  AssetTable table;
  table.script_hashes = hashes;
  table.script_hash_count = 2;
  const std::string closed = "; object-src 'none'; base-uri 'none'; form-action 'none'";
  EXPECT_EQ(content_security_policy(table),
            configured +
                "; script-src 'self' 'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=' "
                "'sha256-ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0='" +
                closed);
  EXPECT_EQ(content_security_policy(AssetTable{}), configured + "; script-src 'self'" + closed);
}

TEST(AppConfig, InlineScriptListsExistEmptyForTheEightPagesOnly) {
  for (std::string_view page : {"/overlay.html", "/toast.html", "/editor.html", "/settings.html",
                                "/welcome.html", "/sync.html", "/scroll.html", "/burst.html"}) {
    // An empty list and no list differ: a known page without inline scripts has a value, while an
    // unknown path has none.
    auto hashes = inline_script_hashes(page);
    ASSERT_TRUE(hashes.has_value()) << page;
    EXPECT_TRUE(hashes->empty()) << page;
  }
  for (std::string_view other : {"/", "/index.html", "sync.html", "/sync.html?part=x",
                                 "/assets/t-AbC123_-.js", "/locales/de.json"})
    EXPECT_FALSE(inline_script_hashes(other).has_value()) << other;
}

}  // namespace
}  // namespace tr::config
