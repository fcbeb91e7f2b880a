/*
 * Checks how version texts are ordered and how an update manifest is turned into an offer or a
 * refusal. The version tests parse texts and then compare the parsed values. The manifest tests
 * hand a JSON body and the running version to read_update_manifest, whose answer has two layers: a
 * failure carrying a reason, or an optional that is empty when there is nothing newer. So a test
 * looks at the outer result before the inner one. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include "updates/update_manifest.h"
#include "updates/update_version.h"

namespace tr::updates {
namespace {

TEST(UpdateVersion, ComparesByPrecedence) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Pairs where comparing plain text would go wrong matter most: 0.10.0 is above 0.9.0 style
  // numbers because parts compare as numbers, and beta.11 is above beta.2 likewise. A pre-release
  // ranks below its release, a longer pre-release above its own prefix, and a numeric identifier
  // below a word.
  const Case cases[] = {
      {"0.8.0", "0.9.0"},        {"0.8.0", "0.8.1"},         {"0.9.9", "1.0.0"},
      {"0.8.0", "0.10.0"},       {"1.0.0-alpha", "1.0.0"},   {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"},
      {"1.0.0-rc.1", "1.0.0"},   {"0.8.0", "0.8.1-beta"},    {"2.0.0-9", "2.0.0-10"},
  };
  for (const auto& c : cases) {
    auto a = updates::parse_sem_version(c.lower);
    auto b = parse_sem_version(c.higher);
    ASSERT_TRUE(a && b) << c.lower << " " << c.higher;
    EXPECT_TRUE(updates::compare_versions(*a, *b) < 0) << c.lower << " < " << c.higher;
    // Swapping the arguments must flip the sign, so a comparison that always answers "less" fails
    // here.
    EXPECT_TRUE(updates::compare_versions(*b, *a) > 0) << c.higher << " > " << c.lower;
  }
  auto plain = updates::parse_sem_version("1.2.3");
  auto built = parse_sem_version("1.2.3+build.7");
  ASSERT_TRUE(plain && built);
  EXPECT_TRUE(updates::compare_versions(*plain, *built) == 0);  // build metadata has no precedence
}

TEST(UpdateVersion, RefusesTextsThatAreNotSemanticVersions) {
  // Leading zeros are refused in the core numbers and in numeric pre-release parts. The last text
  // has a major number of twenty nines, more than 64 bits can hold, and must be refused instead of
  // wrapping around.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.3-",
                           "1.2.3-01", "1.2.3-a..b", "1.2.3+", "1.2.x", " 1.2.3", "1.2.3 ",
                           "-1.2.3", "99999999999999999999.0.0"}) {
    auto parsed = updates::parse_sem_version(text);
    ASSERT_FALSE(parsed) << "'" << text << "'";
    EXPECT_EQ(parsed.error(), std::string(text) + " is not a semantic version");
  }
}

TEST(UpdateManifest, ReadsTheLinuxEntryElseTheTopLevelFields) {
  // The top-level url and signature differ from those of the Linux entry, so the expectations show
  // which pair was taken. The version, notes and date still come from the top level.
  auto from_platforms = updates::read_update_manifest(
      R"({"version":"0.9.0","notes":"Faster","pub_date":"2025-03-07T10:00:00Z",
          "url":"https://top/file","signature":"top",
          "platforms":{"windows-x86_64":{"url":"https://win","signature":"w"},
                       "linux-x86_64":{"url":"https://example.test/tessarune","signature":"sig"}}})",
      "0.8.0");
  ASSERT_TRUE(from_platforms) << from_platforms.error();
  ASSERT_TRUE(from_platforms->has_value());
  EXPECT_EQ((*from_platforms)->version, "0.9.0");
  EXPECT_EQ((*from_platforms)->url, "https://example.test/tessarune");
  EXPECT_EQ((*from_platforms)->signature, "sig");
  EXPECT_EQ((*from_platforms)->notes, "Faster");
  EXPECT_EQ((*from_platforms)->pub_date, "2025-03-07T10:00:00Z");

  // Without `platforms` the top-level pair is used, and a manifest without notes gives an empty
  // optional, not an empty text.
  auto top_level = read_update_manifest(
      R"({"version":"1.0.0-beta.1","url":"https://example.test/t","signature":"s"})", "0.8.0");
  ASSERT_TRUE(top_level && top_level->has_value());
  EXPECT_EQ((*top_level)->url, "https://example.test/t");
  EXPECT_EQ((*top_level)->notes, std::nullopt);
}

TEST(UpdateManifest, AVersionThatIsNotNewerIsNoUpdate) {
  // Against 0.8.0 these are equal, older, a pre-release of the same version (older) and the same
  // version with build metadata (equal).
  for (const char* version : {"0.8.0", "0.7.9", "0.8.0-rc.1", "0.8.0+rebuild"}) {
    // No download fields needed: an old version is no update whatever else the answer holds.
    auto answer = updates::read_update_manifest(std::string(R"({"version":")") + version + R"("})", "0.8.0");
    ASSERT_TRUE(answer) << version << ": " << answer.error();
    EXPECT_FALSE(answer->has_value()) << version;
  }
}

TEST(UpdateManifest, RefusesAnswersThatAreNotManifests) {
  struct Case {
    const char* body;
    const char* reason;
  };
  // Once `platforms` is present, the top-level url and signature no longer stand in for a missing
  // linux-x86_64 entry, as the row with only a Windows entry shows.
  const Case cases[] = {
      {"not json", "the answer is not JSON"},
      {"[]", "the answer is not a JSON object"},
      {R"({"url":"u","signature":"s"})", "the manifest has no `version`"},
      {R"({"version":9,"url":"u","signature":"s"})", "`version` of the manifest is not a text"},
      {R"({"version":"v0.9.0","url":"u","signature":"s"})", "v0.9.0 is not a semantic version"},
      {R"({"version":"0.9.0","signature":"s"})", "the manifest has no `url`"},
      {R"({"version":"0.9.0","url":"u"})", "the manifest has no `signature`"},
      {R"({"version":"0.9.0","notes":5,"url":"u","signature":"s"})", "`notes` is not a text"},
      {R"({"version":"0.9.0","platforms":[],"url":"u","signature":"s"})",
       "`platforms` is not an object"},
      {R"({"version":"0.9.0","url":"u","signature":"s",
           "platforms":{"windows-x86_64":{"url":"w","signature":"s"}}})",
       "the manifest offers no download for linux-x86_64"},
      {R"({"version":"0.9.0","platforms":{"linux-x86_64":{"url":"u"}}})",
       "the entry linux-x86_64 has no `signature`"},
  };
  for (const auto& c : cases) {
    // The rows with a valid version offer 0.9.0, above 0.8.0; otherwise the answer would be "no
    // update" before the download fields mattered.
    auto answer = updates::read_update_manifest(c.body, "0.8.0");
    ASSERT_FALSE(answer) << c.body;
    EXPECT_EQ(answer.error(), c.reason) << c.body;
  }
}

}  // namespace
}  // namespace tr::updates
