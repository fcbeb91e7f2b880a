/*
 * Drives the update facility against a local HTTPS server: asking endpoints for a manifest,
 * downloading the offered file and verifying its signature. Tests register routes on the server,
 * call the facility, then compare the error kind, the user's sentence or the requests the server
 * recorded. Download tests skip the check and build the offer by hand, so a wrong signature or
 * version can be set directly. The final test needs no server and covers only how errors become
 * text.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "servers/update_server.h"
#include "support/test_support.h"
#include "updates/update_facility.h"
#include "updates/update_signing.h"

namespace tr::updates {
namespace {

using namespace std::chrono_literals;
using Kind = UpdaterError::Kind;

// The explicit length keeps the zero byte after 0.9.0, where a plain C string would end; the 24
// bytes also take in the literal's own closing zero. The literal is split after \x7f because the E
// that follows is a hex digit and would be read as part of the escape.
const std::string kExecutable = std::string("\x7f" "ELF Tessarune 0.9.0\0\x01\x02", 24);

// The update tests talk to their own server on this computer; the machine's proxy settings
// must not reroute them.
class UpdateFacilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      m_env.set(name, std::nullopt);
  }

  // The facility as a test server's settings make it: the server's authority alone trusted.
  UpdateFacility facility() const {
    // A new facility is built on each call, so nothing carries over between two checks in one
    // test. The running version is 0.8.0, which makes 0.9.0 an update and 0.8.0 none.
    UpdaterSettings settings;
    settings.pubkey = m_key.pubkey_setting();
    settings.require_signed_version = true;
    settings.ca_file = m_server.ca_file();
    return UpdateFacility(settings, "0.8.0");
  }

  // The texts go into the JSON unescaped, so a version or signature holding a quote or a backslash
  // would break the manifest.
  std::string manifest(const std::string& version, const std::string& signature) const {
    return R"({"version":")" + version + R"(","platforms":{"linux-x86_64":{"url":")" +
           m_server.url("/download/tessarune") + R"(","signature":")" + signature + R"("}}})";
  }

  // Stands in for the result of a check, with the same download address as the manifest. The 10
  // seconds are ample for a local server; a test that wants a timeout lowers them.
  UpdateDescription offered(const std::string& version, const std::string& signature) const {
    UpdateDescription update;
    update.version = version;
    update.url = m_server.url("/download/tessarune");
    update.signature = signature;
    update.download_timeout = 10s;
    return update;
  }

  // GoogleTest builds a new fixture for each test, so routes, recorded requests and the key never
  // leak from one test into the next.
  test::ScopedEnv m_env;
  test::CommandKey m_key;
  test::UpdateServer m_server;
};

TEST_F(UpdateFacilityTest, TheCheckAsksWithItsOwnHeadersAndFillsThePlaceholders) {
  // The route is registered without the query, yet the request recorded below includes ?d=1: the
  // server matches on the path alone.
  m_server.route("/v1/stable/linux/x86_64/0.8.0/bin", test::Route::json(manifest("0.9.0", "sig")));
  auto answer = facility().check(
      {m_server.url("/v1/stable/{{target}}/{{arch}}/{{current_version}}/{{bundle_type}}?d=1"),
       m_server.url("/updates/latest.json")},
      5s);
  ASSERT_TRUE(answer) << answer.error().text;
  // Two layers: the outer result says whether the check worked, the inner optional whether it
  // found an update.
  ASSERT_TRUE(answer->has_value());
  EXPECT_EQ((*answer)->version, "0.9.0");
  EXPECT_EQ((*answer)->url, m_server.url("/download/tessarune"));

  const auto requests = m_server.requests();
  ASSERT_EQ(requests.size(), 1u);  // the first endpoint answered; the second is not asked
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/v1/stable/linux/x86_64/0.8.0/bin?d=1");
  EXPECT_EQ(requests[0].header("Accept"), "application/json");
  EXPECT_EQ(requests[0].header("User-Agent"), kUpdaterUserAgent);

  // Braces may arrive percent-encoded, in upper or lower case hex, and are filled like plain ones.
  EXPECT_EQ(fill_update_placeholders("https://u/%7B%7Btarget%7D%7D/%7b%7barch%7d%7d/"
                                     "{{current_version}}/{{bundle_type}}",
                                     "0.8.0"),
            "https://u/linux/x86_64/0.8.0/bin");
}

TEST_F(UpdateFacilityTest, EachEndpointIsAskedInTurnUntilOneAnswers) {
  struct Case {
    const char* name;
    test::Route first;
    test::Route second;
    std::optional<std::string> version;  // of the update found; none for "no update"
    std::optional<Kind> failure;
  };
  // A 204 or a valid manifest ends the search, even when it means no update: with 0.8.0 first, the
  // 0.9.0 behind it is never offered. An error status or an unusable manifest passes the turn on,
  // and NoManifest results when the last endpoint fails that way too.
  const Case cases[] = {
      {"204 means no update", test::Route::status_only(204, "No Content"),
       test::Route::json(manifest("0.9.0", "s")), std::nullopt, std::nullopt},
      {"a 500 moves on", test::Route::status_only(500, "Internal Server Error"),
       test::Route::json(manifest("0.9.0", "s")), "0.9.0", std::nullopt},
      {"an invalid manifest moves on", test::Route::json(R"({"version":"soon"})"),
       test::Route::json(manifest("0.9.1", "s")), "0.9.1", std::nullopt},
      {"the same version is no update", test::Route::json(manifest("0.8.0", "s")),
       test::Route::json(manifest("0.9.0", "s")), std::nullopt, std::nullopt},
      {"no endpoint gives a manifest", test::Route::status_only(404, "Not Found"),
       test::Route::json("{}"), std::nullopt, Kind::NoManifest},
  };
  for (const auto& c : cases) {
    m_server.route("/first", c.first);
    m_server.route("/second", c.second);
    auto answer = facility().check({m_server.url("/first"), m_server.url("/second")}, 5s);
    if (c.failure) {
      ASSERT_FALSE(answer) << c.name;
      EXPECT_EQ(answer.error().kind, *c.failure) << c.name << ": " << answer.error().text;
      continue;
    }
    ASSERT_TRUE(answer) << c.name << ": " << answer.error().text;
    EXPECT_EQ(answer->has_value() ? std::optional((*answer)->version) : std::nullopt, c.version)
        << c.name;
  }
}

// A timeout and a refused connection count as being offline, while a certificate that fails its
// check counts as the server's fault, so the user reads a different sentence.
TEST_F(UpdateFacilityTest, TransportFailuresAreTheConnectionsOrTheServers) {
  m_server.route("/slow", test::Route::stall());
  auto slow = facility().check({m_server.url("/slow")}, 300ms);
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().kind, Kind::Offline) << slow.error().text;
  EXPECT_EQ(update_error_message(slow.error()),
            "Couldn't check: no internet connection. Try again when you're online.");

  int closed_port = 0;
  {
    // The inner block ends this server's life before its port is used, leaving a port number that
    // refuses connections.
    test::UpdateServer gone;
    closed_port = gone.port();
  }
  auto refused = facility().check({"https://127.0.0.1:" + std::to_string(closed_port) + "/"}, 5s);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, Kind::Offline) << refused.error().text;

  // Without the test authority the server's certificate is trusted by nobody.
  m_server.route("/updates/latest.json", test::Route::json(manifest("0.9.0", "s")));
  UpdaterSettings system_authorities;
  system_authorities.pubkey = m_key.pubkey_setting();
  auto untrusted = UpdateFacility(system_authorities, "0.8.0").check(
      {m_server.url("/updates/latest.json")}, 5s);
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, Kind::Network) << untrusted.error().text;
  EXPECT_EQ(update_error_message(untrusted.error()),
            "Couldn't reach the update server. Try again later.");
}

TEST_F(UpdateFacilityTest, AnEndpointThatIsNotHttpsFailsBeforeAnyRequest) {
  // Not even the test server's own computer is asked over plain HTTP.
  m_server.route("/updates/latest.json", test::Route::json(manifest("0.9.0", "s")));
  const std::string plain = "http://127.0.0.1:" + std::to_string(m_server.port()) + "/updates/latest.json";
  for (const std::string& address : {plain, std::string("http://updates.example.invalid/latest.json")}) {
    // The HTTPS address comes first and would answer, but the check still fails and the server
    // sees no request. So all addresses are examined before the first one is asked.
    auto answer = facility().check({m_server.url("/updates/latest.json"), address}, 5s);
    ASSERT_FALSE(answer) << address;
    EXPECT_EQ(answer.error().kind, Kind::Other);
    EXPECT_EQ(update_error_message(answer.error()),
              "Couldn't update (the update address " + address + " doesn't use HTTPS). Try again later.");
  }
  EXPECT_TRUE(m_server.requests().empty());
}

TEST_F(UpdateFacilityTest, ADownloadIsVerifiedAndAnsweredWhole) {
  m_server.route("/download/tessarune", test::Route::bytes(kExecutable));
  // The signed comment holds fields separated by tabs; its version must equal the offered 0.9.0
  // because this facility requires one.
  const auto update = offered("0.9.0", m_key.sign(kExecutable, "file:tessarune\tversion:0.9.0"));
  auto bytes = facility().download(update);
  ASSERT_TRUE(bytes) << bytes.error().text;
  EXPECT_EQ(*bytes, kExecutable);
  const auto request = m_server.requests_to("/download/tessarune").at(0);
  EXPECT_EQ(request.header("Accept"), "application/octet-stream");
  EXPECT_EQ(request.header("User-Agent"), kUpdaterUserAgent);
}

TEST_F(UpdateFacilityTest, DownloadFailuresEndInTheirSentences) {
  const test::CommandKey other_key;
  // Used where the transfer itself must fail, so that the signature can't be the cause of the
  // error.
  const std::string good = m_key.sign(kExecutable, "version:0.9.0");
  struct Case {
    const char* name;
    test::Route route;
    std::string signature;
    Kind kind;
    std::string message;
  };
  // The last two signatures do match the bytes and the key, so those cases get past the signature
  // check and fail on the version rule, with kind Other instead of Signature. The slow case shows
  // that a download timeout shares the sentence of an offline check.
  const Case cases[] = {
      {"404", test::Route::status_only(404, "Not Found"), good, Kind::DownloadStatus,
       "Couldn't update (Download request failed with status: 404 Not Found). Try again later."},
      {"500", test::Route::status_only(500, "Internal Server Error"), good, Kind::DownloadStatus,
       "Couldn't update (Download request failed with status: 500 Internal Server Error). Try "
       "again later."},
      {"cut off", test::Route::cut_short(kExecutable.substr(0, 10)), good, Kind::DownloadPartial,
       "The download stopped partway. Check your connection and try again."},
      {"slow", test::Route::stall(), good, Kind::Offline,
       "Couldn't check: no internet connection. Try again when you're online."},
      {"bad signature", test::Route::bytes(kExecutable), m_key.sign(kExecutable + "x", "version:0.9.0"),
       Kind::Signature,
       "The update didn't pass its signature check, so it wasn't installed. Try again later."},
      {"another key", test::Route::bytes(kExecutable), other_key.sign(kExecutable, "version:0.9.0"),
       Kind::Signature,
       "The update didn't pass its signature check, so it wasn't installed. Try again later."},
      {"signature not base64", test::Route::bytes(kExecutable), "*", Kind::Signature,
       "The update didn't pass its signature check, so it wasn't installed. Try again later."},
      {"no signed version", test::Route::bytes(kExecutable),
       m_key.sign(kExecutable, "timestamp:1741340000\tfile:tessarune"), Kind::Other,
       "Couldn't update (The update signature does not specify the version it was signed for, "
       "which `requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`.). Try again later."},
      {"signed for another version", test::Route::bytes(kExecutable),
       m_key.sign(kExecutable, "version:0.8.5"), Kind::Other,
       "Couldn't update (The update was signed for version 0.8.5 but the update endpoint "
       "announced version 0.9.0. The endpoint response may have been tampered with to force "
       "installing a different release.). Try again later."},
  };
  for (const auto& c : cases) {
    m_server.route("/download/tessarune", c.route);
    auto update = offered("0.9.0", c.signature);
    // Only this case waits for the limit to run out, so it alone gets a short one.
    if (std::string(c.name) == "slow") update.download_timeout = 300ms;
    auto bytes = facility().download(update);
    ASSERT_FALSE(bytes) << c.name;
    EXPECT_EQ(bytes.error().kind, c.kind) << c.name << ": " << bytes.error().text;
    EXPECT_EQ(update_error_message(bytes.error()), c.message) << c.name;
  }
}

TEST_F(UpdateFacilityTest, TheVersionRuleAppliesOnlyWhenRequired) {
  UpdaterSettings settings;
  settings.pubkey = m_key.pubkey_setting();
  settings.require_signed_version = false;
  const UpdateFacility lenient(settings, "0.8.0");
  // The same signature without a version passes here and fails in the next line; only
  // require_signed_version differs in what verify looks at.
  EXPECT_TRUE(lenient.verify(offered("0.9.0", m_key.sign(kExecutable, "file:tessarune")), kExecutable));
  EXPECT_FALSE(facility().verify(offered("0.9.0", m_key.sign(kExecutable, "file:tessarune")), kExecutable));
  EXPECT_TRUE(facility().verify(offered("0.9.0", m_key.sign(kExecutable, "version:0.9.0", false)),
                                kExecutable));

  // Building a facility with an unusable key raises nothing; the error appears in verify. The
  // signature "x" is no good either, so kind Other shows that the key is looked at first.
  settings.pubkey = "not a key";
  auto unusable = UpdateFacility(settings, "0.8.0").verify(offered("0.9.0", "x"), kExecutable);
  ASSERT_FALSE(unusable);
  EXPECT_EQ(unusable.error().kind, Kind::Other);
  EXPECT_EQ(unusable.error().text, "the update public key is not valid: the public key is not base64 text");
}

TEST(UpdateErrorMessage, OneSentenceForEachKindOfFailure) {
  struct Case {
    Kind kind;
    const char* message;
  };
  // The error's own text reaches the user only for DownloadStatus and Other; the remaining kinds
  // have fixed sentences that drop it.
  const Case cases[] = {
      {Kind::NoManifest, "Couldn't reach the update server. Try again later."},
      {Kind::Network, "Couldn't reach the update server. Try again later."},
      {Kind::Offline, "Couldn't check: no internet connection. Try again when you're online."},
      {Kind::DownloadPartial, "The download stopped partway. Check your connection and try again."},
      {Kind::Signature,
       "The update didn't pass its signature check, so it wasn't installed. Try again later."},
      {Kind::DownloadStatus, "Couldn't update (details). Try again later."},
      {Kind::Other, "Couldn't update (details). Try again later."},
  };
  for (const auto& c : cases) EXPECT_EQ(update_error_message({c.kind, "details"}), c.message);
  EXPECT_EQ(download_status_text(404), "Download request failed with status: 404 Not Found");
  // 599 has no standard reason phrase, so the text ends with the number and no trailing space.
  EXPECT_EQ(download_status_text(599), "Download request failed with status: 599");
}

}  // namespace
}  // namespace tr::updates
