// The share targets without a display: the list the page shows, the web pages a share opens
// (only secure addresses, handed to the opener as one argument, never through a shell) and the
// answers of `share_to` for ids it does not know or when nothing was copied.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>

#include "delivery/last_capture.h"
#include "delivery/share_commands.h"
#include "delivery/share_targets.h"
#include "support/state_fixture.h"
#include "support/test_support.h"

namespace tr::delivery {
namespace {

namespace fs = std::filesystem;
using shell::Json;

// Checks the share feature from its plain functions up to its commands. The first tests compare
// the target list, the id to address lookup and the address filter with fixed tables. The
// `share_to` tests then register the share commands in a fixture, call them by name and read back
// either a JSON answer or an error sentence. Tests that reach the browser step replace PATH before
// the call, because the opener is found through it.
TEST(ShareTargets, AnswerTheFiveTargetsInMenuOrder) {
  EXPECT_EQ(share_targets_json(),
            "[{\"id\":\"windows\",\"name\":\"Open with…\",\"monogram\":\"Op\"},"
            "{\"id\":\"print\",\"name\":\"Print\xE2\x80\xA6\",\"monogram\":\"Pr\"},"
            "{\"id\":\"x\",\"name\":\"X\",\"monogram\":\"X\"},"
            "{\"id\":\"linkedin\",\"name\":\"LinkedIn\",\"monogram\":\"in\"},"
            "{\"id\":\"reddit\",\"name\":\"Reddit\",\"monogram\":\"r/\"}]");
  // "Print…" ends with the one character U+2026, never three dots.
  EXPECT_EQ(share_targets()[1].name, "Print\xE2\x80\xA6");
}

TEST(ShareTargets, WebPagesAreTheSitesNewPostPagesOverHttps) {
  const struct {
    const char* id;
    // No value means the id has no web page. That covers `windows` and `print`, which are real
    // targets, as well as unknown ids; the lookup is exact, so neither `X` nor `x ` finds `x`.
    std::optional<std::string> address;
  } cases[] = {
      {"x", "https://x.com/compose/post"},
      {"linkedin", "https://www.linkedin.com/feed/?shareActive=true"},
      {"reddit", "https://www.reddit.com/submit?type=IMAGE"},
      {"X", std::nullopt},
      {"Reddit", std::nullopt},
      {"windows", std::nullopt},
      {"print", std::nullopt},
      {"", std::nullopt},
      {"x ", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(web_share_address(c.id), c.address) << c.id;
    if (c.address) {
      EXPECT_TRUE(is_secure_web_address(*c.address)) << *c.address;
    }
  }
}

TEST(ShareTargets, OnlySecureWellFormedAddressesAreOpened) {
  // A port, query, percent escape and fragment are accepted. An uppercase scheme, a user part, a
  // host starting with a hyphen, and raw spaces, quotes, line breaks or non-ASCII bytes are
  // refused. `--help` matters because the opener would read it as an option.
  const struct {
    const char* address;
    bool secure;
  } cases[] = {
      {"https://x.com/compose/post", true},
      {"https://www.reddit.com/submit?type=IMAGE", true},
      {"https://example.com:8443/a?b=c%20d#e", true},
      {"https://example.com", true},
      {"http://x.com/compose/post", false},
      {"HTTPS://x.com/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https:/x.com", false},
      {"https://", false},
      {"https:///path", false},
      {"https://user@evil.example/", false},
      {" https://x.com/", false},
      {"https://x.com/a b", false},
      {"https://x.com/\"quoted\"", false},
      {"https://x.com/a\nb", false},
      {"https://x.com/caf\xC3\xA9", false},
      {"https://-x.com/", false},
      {"--help", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_secure_web_address(c.address), c.secure) << c.address;
  // The opener function applies the filter itself, so a caller that skips the check still gets
  // this error.
  EXPECT_EQ(open_web_share("http://x.com/compose/post").error(), kNotSecureAddress);
}

// A folder on PATH whose `xdg-open` writes the number of its arguments and each argument on a
// line of its own into a file, so a test sees exactly what the opener was given.
class FakeOpener {
 public:
  FakeOpener() {
    m_record = m_folder.path() / "opened.txt";
    const fs::path script = m_folder.path() / "xdg-open";
    // The script writes to a `.part` file and then renames it within the same folder, so
    // `recorded` can't read a half-written record. `/bin/mv` needs its full path because PATH will
    // hold only this folder; `echo` is built into the shell.
    std::ofstream(script) << "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '"
                          << m_record.string() << ".part'\n/bin/mv '" << m_record.string() << ".part' '"
                          << m_record.string() << "'\n";
    ::chmod(script.c_str(), 0755);
    m_env.set("PATH", m_folder.path().string());
  }
  // What the opener was given, once it has run (up to ten seconds).
  std::string recorded() const {
    for (int i = 0; i < 1000 && !fs::exists(m_record); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // If the opener never ran, the stream fails to open and the answer is an empty string, so the
    // comparison fails instead of hanging.
    std::ifstream in(m_record);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

 private:
  // Members are destroyed in reverse order, so the folder outlives `m_env`, whose PATH points into
  // it.
  test::ScratchFolder m_folder;
  test::ScopedEnv m_env;
  fs::path m_record;
};

TEST(ShareTo, WebTargetOpensItsPageAsTheOnlyArgumentAndAnswersNull) {
  test::StateFixture fixture(register_share_commands);
  FakeOpener opener;
  auto answer = fixture.app.call(fixture.table, "share_to", Json{{"id", "linkedin"}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->json.is_null());
  // The leading 1 is the argument count, which proves the address arrived whole.
  EXPECT_EQ(opener.recorded(), "1\nhttps://www.linkedin.com/feed/?shareActive=true\n");
}

TEST(ShareTo, WebTargetWithoutAnOpenerFailsWithTheBrowserSentence) {
  test::StateFixture fixture(register_share_commands);
  // With PATH naming an empty folder, no `xdg-open` can be found.
  test::ScratchFolder empty;
  test::ScopedEnv env;
  env.set("PATH", empty.path().string());
  auto answer = fixture.app.call(fixture.table, "share_to", Json{{"id", "x"}});
  ASSERT_FALSE(answer);
  // Only the fixed start and end are compared, since the reason between the parentheses depends on
  // the system.
  EXPECT_TRUE(answer.error().starts_with("Couldn't open the browser (")) << answer.error();
  EXPECT_TRUE(answer.error().ends_with(").")) << answer.error();
}

TEST(ShareTo, UnknownIdsAreRefused) {
  test::StateFixture fixture(register_share_commands);
  // Ids are neither trimmed nor case-folded: `print ` and `X` fail although `print` and `x` exist.
  for (const char* id : {"X", "LinkedIn", "share", "", "print "}) {
    auto answer = fixture.app.call(fixture.table, "share_to", Json{{"id", id}});
    ASSERT_FALSE(answer) << id;
    EXPECT_EQ(answer.error(), kNoSuchShare) << id;
  }
}

TEST(ShareTo, ChooserAndPrintNeedACaptureAndPostNothingWithoutOne) {
  test::StateFixture fixture(register_share_commands);
  for (const char* id : {"windows", "print"}) {
    auto answer = fixture.app.call(fixture.table, "share_to", Json{{"id", id}});
    ASSERT_FALSE(answer) << id;
    EXPECT_EQ(answer.error(), kNothingCopied) << id;
    // The refusal must come before any work is queued for the main thread.
    EXPECT_EQ(fixture.app.posted_count(), 0u) << id;
  }
}

TEST(ShareTo, TheListCommandAnswersTheTargets) {
  test::StateFixture fixture(register_share_commands);
  auto answer = fixture.app.call(fixture.table, "share_targets");
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer->json_text, share_targets_json());
}

}  // namespace
}  // namespace tr::delivery
