/*
 * The fixture puts a shell script named xdg-open into a scratch folder and makes that folder the
 * whole PATH, so the opener functions start the script instead of a real desktop helper. A test
 * calls one of them, waits for the script's record and compares the arguments in it. The last test
 * uses an empty folder as PATH to see how a failed start is reported.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "platform/opener.h"
#include "support/test_support.h"

namespace tr::platform {
namespace {

using std::filesystem::path;

// A stand-in xdg-open on PATH that records how many arguments it got and each one.
class FakeXdgOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    const path script = m_bin.path() / "xdg-open";
    // The script writes to a temporary name and renames it, so record.txt is complete as soon as
    // it exists. It calls /bin/mv by its full path because PATH holds only the scratch folder.
    test::write_text(script,
                     "#!/bin/sh\n"
                     "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"" +
                         (m_bin.path() / "record.tmp").string() + "\"\n"
                         "/bin/mv \"" + (m_bin.path() / "record.tmp").string() + "\" \"" +
                         record().string() + "\"\n");
    ::chmod(script.c_str(), 0755);
    m_env.set("PATH", m_bin.path().string());
  }

  path record() const { return m_bin.path() / "record.txt"; }

  // The helper is not waited for; wait here until it has written its record.
  std::string wait_for_record() const {
    // Waits at most 500 times 10 ms, about 5 seconds.
    for (int i = 0; i < 500 && !std::filesystem::exists(record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return test::read_text(record());
  }

  test::ScratchFolder m_bin;
  test::ScopedEnv m_env;
};

TEST_F(FakeXdgOpen, PassesThePathAsOneArgumentWithoutAShell) {
  // A shell would split this name at the blanks and act on the semicolon, $HOME and the backticks;
  // a count of 1 and the unchanged text show that none did.
  const path tricky = "/tmp/a folder; touch $HOME/owned `id` 'q'";
  open_in_file_manager(tricky);
  EXPECT_EQ(wait_for_record(), "1\n" + tricky.string() + "\n");
}

TEST_F(FakeXdgOpen, KeepsARelativeNameFromReadingAsAnOption) {
  open_in_file_manager(path("--help"));
  EXPECT_EQ(wait_for_record(), "1\n./--help\n");
}

TEST_F(FakeXdgOpen, OpensAnAddress) {
  const auto opened = open_uri("https://example.com/a?b=c&d=e");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(wait_for_record(), "1\nhttps://example.com/a?b=c&d=e\n");
  // An address with a leading dash is refused, whereas a relative path gets "./" put in front.
  EXPECT_FALSE(open_uri("--version"));
}

TEST(Opener, ReportsAHelperThatCannotStart) {
  test::ScratchFolder empty;
  test::ScopedEnv env;
  env.set("PATH", empty.path().string());
  {
    test::StderrCapture log;
    open_in_file_manager("/tmp/some folder");
    EXPECT_EQ(log.text(), "[tessarune] ERROR could not open /tmp/some folder: No such file or directory\n");
  }
  const auto opened = open_uri("https://example.com/");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "could not open https://example.com/: No such file or directory");
}

}  // namespace
}  // namespace tr::platform
