// An update end to end, with the real program copied into a folder of its own: our HTTPS
// update server (its certificate authority made for the test) offers 0.9.0, a small script
// signed with Debian's minisign command; the tray's "Check for updates…" finds, downloads and
// verifies it, and its restart item installs it in place of the program and starts it, so the
// folder then holds the script, which prints the new version. The tray is read over the
// session bus as a desktop would, through a StatusNotifier watcher of our own.
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: it brings in Xlib, whose macros clash with names in the headers above.
#include "servers/update_server.h"
#include "support/dbus_menu.h"
#include "support/program_fixture.h"
#include "updates/update_signing.h"

namespace tr::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// ---- The program under test ----

const std::string kScript = "#!/bin/sh\necho 0.9.0\n";

class UpdateEndToEnd : public ProgramFixture {
 protected:
  void SetUp() override {
    ProgramFixture::SetUp();
    m_env["LANGUAGE"] = "";
    m_env["LC_ALL"] = "C.UTF-8";
    for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY", "no_proxy", "NO_PROXY"})
      m_env[name] = "";
    m_env["TESSARUNE_UPDATE_TEST_SERVER"] = m_server.origin();
    m_env["TESSARUNE_UPDATE_TEST_PUBKEY"] = m_key.pubkey_setting();
    m_env["TESSARUNE_UPDATE_TEST_CA"] = m_server.ca_file();

    // The program in a folder it may replace itself in.
    m_folder = m_root + "/app";
    fs::create_directories(m_folder);
    m_program = m_folder + "/tessarune";
    fs::copy_file(TESSARUNE_BINARY, m_program);
    fs::permissions(m_program, fs::perms::owner_all);

    const std::string artifact = m_root + "/tessarune-0.9.0";
    std::ofstream(artifact, std::ios::binary) << kScript;
    const std::string signature =
        to_base64(m_key.sign_file(artifact, "timestamp:1741340000\tfile:tessarune\tversion:0.9.0"));
    m_server.route("/updates/latest.json",
                   Route::json(R"({"version":"0.9.0","notes":"Faster captures.","platforms":)"
                               R"({"linux-x86_64":{"url":")" + m_server.url("/download/tessarune") +
                               R"(","signature":")" + signature + R"("}}})"));
    m_server.route("/download/tessarune", Route::bytes(kScript));
  }

  std::unique_ptr<ChildProcess> start_copy() {
    return std::make_unique<ChildProcess>(std::vector<std::string>{m_program}, m_env, m_root);
  }

  CommandKey m_key;
  UpdateServer m_server;
  std::string m_folder;
  std::string m_program;
};

TEST_F(UpdateEndToEnd, TheOfferedUpdateIsDownloadedVerifiedAndInstalledOnRestart) {
  Watcher watcher;
  ASSERT_TRUE(watcher.owned()) << "no StatusNotifierWatcher of our own on the session bus";
  Bus bus;
  ASSERT_TRUE(bus.ok());
  auto program = start_copy();
  ASSERT_TRUE(eventually([&] { return watcher.item().has_value(); }, 30s))
      << "the indicator never registered; stderr:\n"
      << program->err();
  const auto [name, item_path] = *watcher.item();
  const auto menu_path = bus.string_property(name, item_path, "Menu");
  ASSERT_TRUE(menu_path) << bus.last_error();
  auto layout = bus.layout(name, *menu_path);
  ASSERT_TRUE(layout) << bus.last_error();
  EXPECT_FALSE(id_of(*layout, "Restart to update to 0.9.0")) << "nothing is downloaded yet";

  const auto check = id_of(*layout, "Check for updates\u2026");
  ASSERT_TRUE(check) << describe(*layout);
  ASSERT_TRUE(bus.click(name, *menu_path, *check)) << bus.last_error();

  // Downloaded and verified: the restart item appears at the top of the menu.
  std::optional<int> restart;
  ASSERT_TRUE(eventually([&] {
    layout = bus.layout(name, *menu_path);
    return layout && (restart = id_of(*layout, "Restart to update to 0.9.0")).has_value();
  }, 60s)) << (layout ? describe(*layout) : bus.last_error()) << "\nstderr:\n" << program->err();
  EXPECT_EQ(m_server.requests_to("/download/tessarune").size(), 1u);
  EXPECT_EQ(read_file(m_program).substr(0, 4), "\x7f" "ELF") << "nothing is installed before the restart";

  // The restart installs the script in the program's place and starts it in this process.
  ASSERT_TRUE(bus.click(name, *menu_path, *restart)) << bus.last_error();
  ASSERT_EQ(program->wait(30s), 0) << program->err();
  EXPECT_EQ(program->out(), "0.9.0\n") << program->err();
  EXPECT_EQ(read_file(m_program), kScript);
  struct stat installed {};
  ASSERT_EQ(::stat(m_program.c_str(), &installed), 0);
  EXPECT_NE(installed.st_mode & S_IXUSR, 0u);

  // Started again, the new executable is the new version.
  ChildProcess again({m_program}, m_env, m_root);
  ASSERT_EQ(again.wait(10s), 0) << again.err();
  EXPECT_EQ(again.out(), "0.9.0\n");

  // Nothing of the download is left beside it.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(m_folder)) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"tessarune"});
}

}  // namespace
}  // namespace tr::test
