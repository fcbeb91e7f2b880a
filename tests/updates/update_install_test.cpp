#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "support/test_support.h"
#include "updates/pending_update.h"
#include "updates/update_install.h"
#include "updates/update_signing.h"

namespace tr::updates {
namespace {

namespace fs = std::filesystem;

// The new "executable" of these tests: a script that says which version it is.
const std::string kNewProgram = "#!/bin/sh\necho \"Tessarune 0.9.0 started as $0\"\n";

struct Installed {
  fs::path folder;
  fs::path executable;
};

// A folder holding a fake old executable, readable by every user.
Installed fake_installation(const test::ScratchFolder& scratch) {
  Installed at{scratch.path() / "bin", scratch.path() / "bin" / "tessarune"};
  fs::create_directories(at.folder);
  test::write_text(at.executable, "#!/bin/sh\necho \"Tessarune 0.8.0\"\n");
  ::chmod(scratch.path().c_str(), 0755);
  ::chmod(at.executable.c_str(), 0751);
  return at;
}

// Runs `body` in a child process and answers what it wrote on standard output and its exit
// status. As root, the child first becomes an ordinary user, whom permissions bind.
template <class Body>
std::pair<std::string, int> in_child(Body body, bool as_ordinary_user = false) {
  int out[2];
  if (::pipe(out) != 0) return {"", -1};
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(out[1], 1);
    ::close(out[0]);
    ::close(out[1]);
    if (as_ordinary_user && ::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
      ::_exit(99);
    const int code = body();
    std::fflush(stdout);
    ::_exit(code);
  }
  ::close(out[1]);
  std::string text;
  char chunk[256];
  for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

TEST(UpdateInstall, TheNewBytesReplaceTheExecutableByRename) {
  test::ScratchFolder scratch;
  const auto at = fake_installation(scratch);
  struct stat before {};
  ASSERT_EQ(::stat(at.executable.c_str(), &before), 0);

  ASSERT_TRUE(check_install_folder(at.executable));
  auto replaced = replace_executable(at.executable, kNewProgram);
  ASSERT_TRUE(replaced) << replaced.error();

  EXPECT_EQ(test::read_text(at.executable), kNewProgram);
  struct stat after {};
  ASSERT_EQ(::stat(at.executable.c_str(), &after), 0);
  EXPECT_NE(after.st_ino, before.st_ino);       // a new file took the name
  EXPECT_EQ(after.st_mode & 0777, 0751u);       // with the old file's permissions
  EXPECT_EQ(std::distance(fs::directory_iterator(at.folder), {}), 1);  // no private folder left
}

TEST(UpdateInstall, AFolderThatCannotBeWrittenIsRefusedAndKeepsItsExecutable) {
  test::ScratchFolder scratch;
  const auto at = fake_installation(scratch);
  ::chmod(at.folder.c_str(), 0555);
  const std::string old_bytes = test::read_text(at.executable);

  auto [said, status] = in_child(
      [&] {
        auto usable = check_install_folder(at.executable);
        auto replaced = replace_executable(at.executable, kNewProgram);
        std::printf("%s|%s", usable ? "usable" : usable.error().c_str(),
                    replaced ? "replaced" : replaced.error().c_str());
        return 0;
      },
      true);
  ASSERT_EQ(status, 0) << said;
  EXPECT_EQ(said.substr(0, said.find('|')), at.folder.string() + " can't be written: Permission denied");
  EXPECT_EQ(said.rfind("couldn't make a private folder in " + at.folder.string(), said.find('|') + 1),
            said.find('|') + 1)
      << said;
  EXPECT_EQ(test::read_text(at.executable), old_bytes);
  EXPECT_EQ(not_installable_message("0.9.0"),
            "Tessarune 0.9.0 is available; update it the way you installed it (this copy's "
            "folder can't be written).");
  ::chmod(at.folder.c_str(), 0755);
}

class UpdateHandOff : public ::testing::Test {
 protected:
  UpdateFacility facility() const {
    UpdaterSettings settings;
    settings.pubkey = m_key.pubkey_setting();
    settings.require_signed_version = true;
    return UpdateFacility(settings, "0.8.0");
  }
  DownloadedUpdate pending(const std::string& trusted_comment) const {
    DownloadedUpdate update;
    update.update.version = "0.9.0";
    update.update.signature = m_key.sign(kNewProgram, trusted_comment);
    update.bytes = kNewProgram;
    return update;
  }
  test::TestKey m_key = test::TestKey::make();
};

// The whole hand-off in a child process: the executable is replaced and the new one runs in
// the child's place.
TEST_F(UpdateHandOff, TheVerifiedUpdateIsInstalledAndStartedInPlaceOfThisProcess) {
  test::ScratchFolder scratch;
  const auto at = fake_installation(scratch);
  const auto update = pending("file:tessarune\tversion:0.9.0");
  auto [said, status] = in_child([&] {
    const UpdaterError failure = install_update(facility(), update, at.executable);
    std::printf("returned: %s", failure.text.c_str());  // only reached when the start failed
    return 3;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "Tessarune 0.9.0 started as " + at.executable.string() + "\n");
  EXPECT_EQ(test::read_text(at.executable), kNewProgram);
}

// At the program's exit the update is put in place and nothing starts: the call comes back
// (a start would have replaced this process), the new executable waits for the next start.
TEST_F(UpdateHandOff, AtExitTheUpdateIsPutInPlaceAndNothingStarts) {
  test::ScratchFolder scratch;
  const auto at = fake_installation(scratch);
  auto [said, status] = in_child([&] {
    const auto failure = replace_with_update(facility(), pending("file:tessarune\tversion:0.9.0"), at.executable);
    std::printf("returned%s", failure ? (": " + failure->text).c_str() : "");
    return 0;
  });
  EXPECT_EQ(status, 0);
  EXPECT_EQ(said, "returned");
  EXPECT_EQ(test::read_text(at.executable), kNewProgram);
  EXPECT_EQ(std::distance(fs::directory_iterator(at.folder), {}), 1);  // no temporary left

  // A download that fails its second check leaves the old program in place.
  const std::string installed = test::read_text(at.executable);
  auto tampered = pending("file:tessarune\tversion:0.9.1");
  tampered.bytes += "extra";
  const auto bad = replace_with_update(facility(), tampered, at.executable);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->kind, UpdaterError::Kind::Signature);
  EXPECT_EQ(test::read_text(at.executable), installed);
}

TEST_F(UpdateHandOff, AnUpdateThatFailsItsSecondCheckTouchesNothing) {
  test::ScratchFolder scratch;
  const auto at = fake_installation(scratch);
  const std::string old_bytes = test::read_text(at.executable);

  auto tampered = pending("version:0.9.0");
  tampered.bytes += "extra";
  const UpdaterError bad = install_update(facility(), tampered, at.executable);
  EXPECT_EQ(bad.kind, UpdaterError::Kind::Signature);

  const UpdaterError unversioned = install_update(facility(), pending("file:tessarune"), at.executable);
  EXPECT_EQ(unversioned.kind, UpdaterError::Kind::Other);
  EXPECT_EQ(test::read_text(at.executable), old_bytes);
  EXPECT_EQ(std::distance(fs::directory_iterator(at.folder), {}), 1);
}

TEST(UpdateInstall, TheRunningExecutableIsFound) {
  auto self = current_executable();
  ASSERT_TRUE(self) << self.error();
  EXPECT_TRUE(fs::equivalent(*self, "/proc/self/exe"));
}

}  // namespace
}  // namespace tr::updates
