/*
 * Runs the update check, the download and the update commands against a local HTTPS server, then
 * looks at four traces: the requests the server received, the events the fake shell recorded, the
 * shared Updates state and the record file on disk. The fixture redirects the program through
 * environment variables, so they must be in place before the first check. A test then sets the
 * server's routes, usually with offer(), and starts work through run_update_check or a command
 * from the table. The plain tests after the fixture ones cover the configuration, address parsing
 * and release-notes rules without a server.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "config/app_config.h"
#include "servers/update_server.h"
#include "support/fake_app.h"
#include "support/test_support.h"
#include "updates/pending_update.h"
#include "updates/update_check.h"
#include "updates/update_commands.h"
#include "updates/update_config.h"
#include "updates/update_counted.h"
#include "updates/update_signing.h"
#include "updates/update_status.h"
#include "updates/updates.h"

namespace tr::updates {
namespace {

namespace fs = std::filesystem;
using shell::Json;

// The version in this path is the running program's, the same 0.8.0 that app_version answers at
// the end of the file. The two have to change together, or the route no longer matches the
// request.
const std::string kCountedPath = "/v1/stable/linux/x86_64/0.8.0/bin";
const std::string kManifestPath = "/updates/latest.json";
const std::string kDownloadPath = "/download/tessarune";
// The length is given because the bytes contain a zero, at which a plain C string would stop. 23
// is 20 bytes up to the end of "0.9.0", the zero, the 0x01 and the literal's own terminator. The
// literal is split after \x7f because E is a hex digit and would be read as part of the escape.
const std::string kExecutable = std::string("\x7f" "ELF Tessarune 0.9.0\0\x01", 23);

// One update:status event. The last three stay Json so that a null can be compared as well as a
// text.
struct Seen {
  bool checking;
  Json available;
  Json ready;
  Json message;
};

// A shell without windows, the update state, and an update server of our own that the
// program is pointed at through the test settings.
class UpdateCheckTest : public ::testing::Test {
 protected:
  // Clears the proxy variables first, so that a proxy set on the machine can't come between the
  // program and the local server. The three test settings work only together: the UpdateConfig
  // tests show that leaving one out brings back the built-in server.
  void SetUp() override {
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      m_env.set(name, std::nullopt);
    // Puts the check's record in the scratch folder, where check_file() looks for it, and not in
    // the user's own data.
    m_env.set("XDG_DATA_HOME", m_data.path().string());
    m_env.set("TESSARUNE_UPDATE_TEST_SERVER", m_server.origin());
    m_env.set("TESSARUNE_UPDATE_TEST_PUBKEY", m_key.pubkey_setting());
    m_env.set("TESSARUNE_UPDATE_TEST_CA", m_server.ca_file());
    m_app.manage(m_updates);
    register_update_commands(m_table);
    m_app.listen("update:ready", [this](const Json& payload) { m_ready_heard.push_back(payload); });
  }

  // The server offers `version` at both endpoints, signed for `signed_for`.
  void offer(const std::string& version, const std::string& signed_for) {
    // The signature is made over kExecutable whatever the download route later serves, so a test
    // can break the match by changing the route alone. An empty signed_for leaves "version:" with
    // nothing after it, which the check reports as a signature without a version.
    const std::string manifest =
        R"({"version":")" + version + R"(","pub_date":"2025-03-07T10:00:00Z","platforms":)"
        R"({"linux-x86_64":{"url":")" + m_server.url(kDownloadPath) + R"(","signature":")" +
        m_key.sign(kExecutable, "timestamp:1741340000\tfile:tessarune\tversion:" + signed_for) +
        R"("}}})";
    // Both endpoints give the same manifest, so the outcome doesn't depend on which one answers;
    // tests tell them apart by the requests received.
    m_server.route(kCountedPath, test::Route::json(manifest));
    m_server.route(kManifestPath, test::Route::json(manifest));
    m_server.route(kDownloadPath, test::Route::bytes(kExecutable));
  }

  fs::path check_file() const { return m_data.path() / "com.dravel.tessarune" / kUpdateCheckFileName; }

  // Keeps the order in which the events were sent, which lets tests compare whole sequences and
  // not just the final state.
  std::vector<Seen> statuses() {
    std::vector<Seen> seen;
    for (const auto& event : m_app.events())
      if (event.name == "update:status")
        seen.push_back({event.payload.at("checking").get<bool>(), event.payload.at("available"),
                        event.payload.at("ready"), event.payload.at("message")});
    return seen;
  }
  std::vector<Json> messages() {
    std::vector<Json> out;
    for (const auto& s : statuses()) out.push_back(s.message);
    return out;
  }
  std::vector<std::string> counted_queries() {
    std::vector<std::string> out;
    for (const auto& request : m_server.requests_to(kCountedPath)) out.push_back(request.query());
    return out;
  }
  // Copies the record while the temporary lock is alive and lets go of it on return, so a test
  // holds no lock when it starts the next check. downloaded() does the same.
  UpdateStatusRecord status() { return **m_updates->status.lock(); }
  std::optional<DownloadedUpdate> downloaded() { return **m_updates->downloaded.lock(); }

  // Members are destroyed in reverse order. The shell goes first, before the m_ready_heard list
  // its listener writes to, and the environment is restored last, once the server and the folder
  // are gone.
  test::ScopedEnv m_env;
  test::ScratchFolder m_data;
  test::CommandKey m_key;
  test::UpdateServer m_server;
  std::shared_ptr<Updates> m_updates = std::make_shared<Updates>();
  shell::CommandTable m_table;
  std::vector<Json> m_ready_heard;
  test::FakeApp m_app;
};

// The full path in one call: the last argument lets the download follow the check without a second
// request from the user.
TEST_F(UpdateCheckTest, AFreshInstallationIsCountedThenTheUpdateIsDownloadedAndVerified) {
  offer("0.9.0", "0.9.0");
  // Has to be set before the check: it is what turns n=0, seen in the other tests, into n=1.
  m_updates->first_run = true;
  run_update_check(m_app, false, true);

  EXPECT_EQ(counted_queries(), std::vector<std::string>{"d=1&w=1&m=1&n=1"});
  EXPECT_TRUE(m_server.requests_to(kManifestPath).empty());  // the counted endpoint answered
  EXPECT_EQ(read_counted_file(check_file()), counted_dates_now());

  const auto seen = statuses();
  // Stops the test here on a wrong count, because the lines below index seen[0] to seen[3].
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(messages(), (std::vector<Json>{nullptr, "Tessarune 0.9.0 is available.",
                                           "Downloading Tessarune 0.9.0…",
                                           "Tessarune 0.9.0 is ready. Restart to update."}));
  // checking goes up and down twice, once for the check and once for the download. In between,
  // seen[1] shows the version as available; at the end it has moved from available to ready.
  EXPECT_EQ((std::vector<bool>{seen[0].checking, seen[1].checking, seen[2].checking, seen[3].checking}),
            (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(seen[1].available, "0.9.0");
  EXPECT_EQ(seen[3].available, nullptr);
  EXPECT_EQ(seen[3].ready, "0.9.0");

  ASSERT_TRUE(downloaded());
  EXPECT_EQ(downloaded()->bytes, kExecutable);
  EXPECT_EQ(m_ready_heard, std::vector<Json>{"0.9.0"});
  EXPECT_FALSE(m_updates->check_running.load());
}

TEST_F(UpdateCheckTest, ASecondCheckTheSameDayCountsNothingAndKeepsTheDownloadedVersion) {
  offer("0.9.0", "0.9.0");
  run_update_check(m_app, false, true);
  ASSERT_TRUE(downloaded());
  // The hard link keeps the first file's inode in use, so its number can't be given to a new file.
  // If the second check replaced the record, the two inode numbers below would differ.
  const auto kept = m_data.path() / "kept";
  ASSERT_EQ(::link(check_file().c_str(), kept.c_str()), 0);

  run_update_check(m_app, true, true);
  // The first check counts the day, week and month with n=0, as first_run was not set. The second
  // finds them in the record already and sends zeros, but it still asks the server.
  EXPECT_EQ(counted_queries(), (std::vector<std::string>{"d=1&w=1&m=1&n=0", "d=0&w=0&m=0&n=0"}));
  struct stat file {}, old {};
  ASSERT_EQ(::stat(check_file().c_str(), &file), 0);
  ASSERT_EQ(::stat(kept.c_str(), &old), 0);
  EXPECT_EQ(file.st_ino, old.st_ino);  // not written again
  EXPECT_EQ(m_server.requests_to(kDownloadPath).size(), 1u);  // nothing downloaded again
  const auto now = status();
  EXPECT_EQ(now.ready, "0.9.0");
  EXPECT_EQ(now.message, std::nullopt);
  EXPECT_FALSE(now.checking);
}

TEST_F(UpdateCheckTest, AnUnreadableRecordIsSetAsideAndTheCheckCountsAgain) {
  // A 204 is the server's answer for no newer version, and leads to the "up to date" sentence
  // below.
  m_server.route(kCountedPath, test::Route::status_only(204, "No Content"));
  // The test writes the record before the program has run, so it must make the folder itself.
  fs::create_directories(check_file().parent_path());
  // Valid JSON but not a valid record, so it is the missing content that is refused. The check
  // moves it to a .bad file unchanged, counts as if there were no record and writes a new one.
  test::write_text(check_file(), "{}");
  run_update_check(m_app, false, true);
  EXPECT_EQ(counted_queries(), std::vector<std::string>{"d=1&w=1&m=1&n=0"});
  EXPECT_EQ(test::read_text(check_file().string() + ".bad"), "{}");
  EXPECT_EQ(read_counted_file(check_file()), counted_dates_now());
  EXPECT_EQ(status().message, "You're up to date.");
  EXPECT_EQ(status().available, std::nullopt);
}

TEST_F(UpdateCheckTest, WithoutAutomaticDownloadsTheUpdateWaitsForTheUser) {
  offer("0.9.0", "0.9.0");
  // With the last argument false the check stops at the announcement and leaves the update's
  // description in the shared state, from which download_update later works.
  run_update_check(m_app, false, false);
  EXPECT_EQ(status().available, "0.9.0");
  EXPECT_EQ(status().message, "Tessarune 0.9.0 is available.");
  EXPECT_TRUE(m_server.requests_to(kDownloadPath).empty());

  const auto answer = test::call(m_table, m_app, "download_update");
  ASSERT_TRUE(answer.ok) << answer.failure;
  EXPECT_EQ(answer.value, Json::parse(R"({"enabled":true,"checking":false,"available":null,
      "ready":"0.9.0","message":"Tessarune 0.9.0 is ready. Restart to update."})"));
  // rfind from position 0 can only match at the very start, so this is a prefix test on the raw
  // text, which shows the order of the first keys.
  EXPECT_EQ(answer.text.rfind(R"({"enabled":true,"checking":false,"available":null,)", 0), 0u)
      << answer.text;
}

TEST_F(UpdateCheckTest, FailedChecksAndDownloadsEndInTheirSentences) {
  // No endpoint answers: the record is not written and nothing else changes.
  run_update_check(m_app, true, true);
  EXPECT_EQ(status().message, "Couldn't reach the update server. Try again later.");
  EXPECT_FALSE(fs::exists(check_file()));
  EXPECT_EQ(m_server.requests_to(kManifestPath).size(), 1u);  // both endpoints were asked

  // A version signed for another one, a signature without a version, a 404 download: the
  // update stays available and nothing is kept.
  struct Case {
    const char* name;
    std::string signed_for;
    std::optional<test::Route> download;
    std::string message;
  };
  // The first two cases spoil the signed version, the last two the download. "bad bytes" serves
  // one byte more than was signed, 24 against 23.
  const Case cases[] = {
      {"another version", "0.9.1", std::nullopt,
       "Couldn't update (The update was signed for version 0.9.1 but the update endpoint "
       "announced version 0.9.0. The endpoint response may have been tampered with to force "
       "installing a different release.). Try again later."},
      {"no version", "", std::nullopt,
       "Couldn't update (The update signature does not specify the version it was signed for, "
       "which `requireSignedVersion` requires. Re-sign and re-publish this release, or disable "
       "`requireSignedVersion`.). Try again later."},
      {"404", "0.9.0", test::Route::status_only(404, "Not Found"),
       "Couldn't update (Download request failed with status: 404 Not Found). Try again later."},
      {"bad bytes", "0.9.0", test::Route::bytes(kExecutable + "!"),
       "The update didn't pass its signature check, so it wasn't installed. Try again later."},
  };
  for (const auto& c : cases) {
    // Resets the routes for this case. The case's own download route must be set after it, or
    // offer() would put the good bytes back.
    offer("0.9.0", c.signed_for);
    if (c.download) m_server.route(kDownloadPath, *c.download);
    const auto answer = test::call(m_table, m_app, "check_for_updates");
    ASSERT_TRUE(answer.ok) << c.name;
    EXPECT_EQ(answer.value.at("message"), c.message) << c.name;
    EXPECT_EQ(answer.value.at("available"), "0.9.0") << c.name;
    EXPECT_EQ(answer.value.at("ready"), nullptr) << c.name;
    EXPECT_FALSE(downloaded()) << c.name;
  }
  EXPECT_TRUE(m_ready_heard.empty());

  // The download is offered again and now goes through.
  offer("0.9.0", "0.9.0");
  // No new check is needed: the last case left 0.9.0 available with a signature for the right
  // version, so restoring the good bytes is enough.
  const auto again = test::call(m_table, m_app, "download_update");
  EXPECT_EQ(again.value.at("ready"), "0.9.0");
  EXPECT_EQ(m_ready_heard, std::vector<Json>{"0.9.0"});
}

TEST_F(UpdateCheckTest, OneCheckOrDownloadAtATime) {
  offer("0.9.0", "0.9.0");
  // Stands in for work running elsewhere, so the overlap is tested without a second thread. The
  // checking flag in the status lets the answers below show that the refused calls left it alone.
  m_updates->check_running = true;
  (**m_updates->status.lock()).checking = true;

  test::StderrCapture log;
  run_update_check(m_app, true, true);
  const auto checked = test::call(m_table, m_app, "check_for_updates");
  // Without an available update, download_update would end before it reached the test for running
  // work, and its log line would not appear.
  UpdateDescription update;
  update.version = "0.9.0";
  update.url = m_server.url(kDownloadPath);
  (**m_updates->available.lock()) = update;
  const auto downloaded_now = test::call(m_table, m_app, "download_update");
  // text() ends the capture, so it comes after the last call whose log line is wanted.
  const std::string text = log.text();

  EXPECT_TRUE(m_server.requests().empty());
  EXPECT_TRUE(m_app.events().empty());
  EXPECT_EQ(checked.value.at("checking"), true);
  EXPECT_EQ(downloaded_now.value.at("checking"), true);
  EXPECT_NE(text.find("[tessarune] INFO update check skipped: one is already running"), std::string::npos) << text;
  EXPECT_NE(text.find("[tessarune] INFO update download skipped: a check or download is already running"),
            std::string::npos) << text;
  EXPECT_TRUE(m_updates->check_running.load());  // still held by the work that took it
}

TEST_F(UpdateCheckTest, DownloadUpdateWithNothingAvailableChangesNothing) {
  const auto answer = test::call(m_table, m_app, "download_update");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.value.at("message"), nullptr);
  EXPECT_TRUE(m_server.requests().empty());
  EXPECT_TRUE(m_app.events().empty());
}

TEST_F(UpdateCheckTest, TheStatusIsAnsweredWithItsKeysInOrder) {
  const auto idle = test::call(m_table, m_app, "update_status");
  EXPECT_EQ(idle.text, R"({"enabled":true,"checking":false,"available":null,"ready":null,"message":null})");

  // available and ready get different versions so that a mix-up of the two would show.
  UpdateStatusRecord record;
  record.available = "0.9.0";
  record.ready = "0.8.5";
  record.checking = true;
  EXPECT_EQ(update_status_json(update_status_of(record, true)),
            R"({"enabled":true,"checking":true,"available":"0.9.0","ready":"0.8.5","message":null})");
  // With updates disabled the sentence comes from update_status_of itself, as the empty record
  // holds no message.
  EXPECT_EQ(update_status_json(update_status_of(UpdateStatusRecord{}, false)),
            R"({"enabled":false,"checking":false,"available":null,"ready":null,)"
            R"("message":"This build doesn't check for updates."})");
}

TEST_F(UpdateCheckTest, NothingWaitingMeansNothingToInstall) {
  // Success here means there was nothing to do: neither choice may restart or end the process, or
  // the test would not get past this line.
  for (auto after : {AfterInstall::Restart, AfterInstall::Exit}) EXPECT_TRUE(install_pending_update(m_app, after));
  const auto answer = test::call(m_table, m_app, "restart_to_update");
  // The tray's restart path needs TrayMenu only for the menu; nothing waits, so null.
  EXPECT_TRUE(answer.ok) << answer.failure;
  EXPECT_EQ(answer.value, nullptr);
}

TEST_F(UpdateCheckTest, AnInstallThatFailsItsSecondCheckPutsTheUpdateBack) {
  // Put straight into the shared state, past the check made after a download. The signature is for
  // kExecutable and the bytes are longer, as if they had changed while waiting, so only the check
  // at install time can catch it.
  DownloadedUpdate pending;
  pending.update.version = "0.9.0";
  pending.update.signature = m_key.sign(kExecutable, "version:0.9.0");
  pending.bytes = kExecutable + "changed in memory";
  (**m_updates->downloaded.lock()) = pending;

  test::StderrCapture log;
  auto installed = install_pending_update(m_app, AfterInstall::Exit);
  const std::string text = log.text();
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "The update didn't pass its signature check, so it wasn't installed. Try again later.");
  EXPECT_NE(text.find("[tessarune] ERROR update install failed: the signature does not match the file"),
            std::string::npos) << text;
  // The failed install must not use up the update: it is back in the shared state with the same
  // bytes.
  ASSERT_TRUE(downloaded());
  EXPECT_EQ(downloaded()->bytes, pending.bytes);
}

TEST(UpdateConfig, TestSettingsNeedAnHttpsServerOnThisComputerAKeyAndItsAuthority) {
  test::ScopedEnv env;
  test::ScratchFolder folder;
  const std::string ca = (folder.path() / "ca.pem").string();
  // Only a header line, which is enough for the accepted rows: they depend on the file being
  // there, not on a usable certificate.
  test::write_text(ca, "-----BEGIN CERTIFICATE-----\n");
  const std::string missing = (folder.path() / "none.pem").string();
  struct Case {
    std::optional<std::string> server;
    std::optional<std::string> key;
    std::optional<std::string> authority;
    bool used;
  };
  // The accepted servers are loopback addresses over https with at most a trailing slash.
  // 127.0.0.1.example.com only begins like one, which a prefix comparison would let through.
  const Case cases[] = {
      {"https://127.0.0.1:8443", "a2V5", ca, true},
      {"https://localhost:8443/", "a2V5", ca, true},
      {"https://[::1]:1", "a2V5", ca, true},
      {"http://127.0.0.1:8080", "a2V5", ca, false},
      {"https://127.0.0.1:8443", std::nullopt, ca, false},
      {std::nullopt, "a2V5", ca, false},
      {"https://127.0.0.1:8443", "a2V5", std::nullopt, false},
      {"https://127.0.0.1:8443", "a2V5", missing, false},
      {"https://updates.example.com", "a2V5", ca, false},
      {"https://127.0.0.1.example.com", "a2V5", ca, false},
      {"https://127.0.0.1:80/path", "a2V5", ca, false},
  };
  for (const auto& c : cases) {
    // All three are set for every row, and an absent value unsets its variable, so nothing carries
    // over from the row before.
    env.set("TESSARUNE_UPDATE_TEST_SERVER", c.server);
    env.set("TESSARUNE_UPDATE_TEST_PUBKEY", c.key);
    env.set("TESSARUNE_UPDATE_TEST_CA", c.authority);
    const auto config = updater_config();
    const auto& updater = config.plugins.at("updater");
    const std::string name = c.server.value_or("-") + " " + c.authority.value_or("-");
    EXPECT_EQ(config.ca_file, c.used ? ca : std::string()) << name;
    if (c.used) {
      EXPECT_EQ(updater.at("pubkey"), "a2V5");
      std::string origin = *c.server;
      if (origin.back() == '/') origin.pop_back();
      EXPECT_EQ(config.counted_base, origin);
      EXPECT_EQ(updater.at("endpoints"), Json::array({origin + "/updates/latest.json"}));
    } else {
      // One unusable setting discards the whole group: server, key and authority are never mixed
      // with the built-in ones.
      EXPECT_EQ(config.counted_base, "https://updates.tessarune.app") << name;
      EXPECT_EQ(updater, config::updater_settings()) << name;
    }
    // Checked in both branches: the test settings don't switch off the signed version.
    EXPECT_EQ(updater.at("requireSignedVersion"), true);
  }
}

TEST(UpdateConfig, UpdatesAreConfiguredOnlyWithAKeyAndEndpoints) {
  struct Case {
    const char* plugins;
    bool configured;
  };
  // Values of the wrong type count as not configured and don't throw. In the second row \n and \t
  // are JSON escapes inside a raw string, so the parsed key is nothing but white space.
  const Case cases[] = {
      {R"({"updater":{"endpoints":["https://u/latest.json"],"pubkey":"a2V5"}})", true},
      {R"({"updater":{"endpoints":["https://u/latest.json"],"pubkey":" \n\t "}})", false},
      {R"({"updater":{"endpoints":["https://u/latest.json"]}})", false},
      {R"({"updater":{"endpoints":["https://u/latest.json"],"pubkey":5}})", false},
      {R"({"updater":{"endpoints":[],"pubkey":"a2V5"}})", false},
      {R"({"updater":{"endpoints":"https://u","pubkey":"a2V5"}})", false},
      {R"({"updater":[]})", false},
      {R"({})", false},
  };
  for (const auto& c : cases) EXPECT_EQ(updates_configured(Json::parse(c.plugins)), c.configured) << c.plugins;
  EXPECT_TRUE(updates_configured(config::plugin_settings()));  // this build's configuration
}

TEST(UpdateConfig, OnlyAbsoluteAddressesWithAHostAreAsked) {
  // The braces of a placeholder not yet filled in are accepted, while a space in the path is
  // refused below.
  for (const char* good : {"https://updates.tessarune.app/v1/stable/{{target}}/x?d=1",
                           "http://127.0.0.1:8080/", "https://[::1]:9/p", "https://user@host/"})
    EXPECT_TRUE(parse_url(good)) << good;
  struct Case {
    const char* url;
    const char* reason;
  };
  const Case cases[] = {
      {"updates/latest.json", "relative URL without a base"},
      {"", "relative URL without a base"},
      {"https:///latest.json", "empty host"},
      {"https://host/with space", "invalid URL character"},
      {"mailto:someone", "the URL has no host"},
      {"https://[::1/x", "invalid IPv6 address"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_url(c.url);
    ASSERT_FALSE(parsed) << c.url;
    EXPECT_EQ(parsed.error(), c.reason) << c.url;
  }
}

TEST(AboutCommands, TheVersionAndItsReleaseNotes) {
  shell::CommandTable table;
  register_update_commands(table);
  test::FakeApp app;
  EXPECT_EQ(test::call(table, app, "app_version").value, "0.8.0");

  // Dots become dashes in the anchor, so 0.9.0 gives v0-9-0.
  EXPECT_EQ(release_notes_address("0.9.0"), "https://tessarune.app/changelog/#v0-9-0");
  EXPECT_EQ(release_notes_address("12345678901234567890"),
            "https://tessarune.app/changelog/#v12345678901234567890");
  // Versions are digits and dots, at most 20 characters: the 20 digits above pass and the 21 here
  // don't. The command refuses with the same sentence as the function.
  for (const char* bad : {"v0.9.0", "1.2.3-beta", "", "123456789012345678901", "0.9.0 ", "0,9"}) {
    EXPECT_EQ(release_notes_address(bad).error(), "That isn't a Tessarune version.") << bad;
    const auto answer = test::call(table, app, "open_release_notes",
                                   Json{{"version", bad}}.dump());
    EXPECT_EQ(answer.failure, "That isn't a Tessarune version.") << bad;
  }
}

}  // namespace
}  // namespace tr::updates
