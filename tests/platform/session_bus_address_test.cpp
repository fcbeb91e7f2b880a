/*
 * The tests cover three steps, from address text to environment. bus_socket_files turns a D-Bus
 * address into the socket files it names, or into nothing when files cannot settle the matter;
 * bus_address_is_dead judges an address with a check for missing files passed in by the caller;
 * drop_dead_session_bus_address applies that judgement to DBUS_SESSION_BUS_ADDRESS of this
 * process. The first two run on tables alone, while the last needs a real socket file and the real
 * environment.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/session_bus_address.h"
#include "support/test_support.h"

namespace tr::platform {
namespace {

using Files = std::optional<std::vector<std::string>>;

TEST(BusSocketFiles, NamesTheSocketsOfUnixPathAddressesAndNothingElse) {
  // An empty optional means "cannot tell", and a single entry of that kind makes the whole address
  // so, even beside a plain path. Escapes in a value are decoded without splitting it again: %2c
  // in "my%20bus%2c1" becomes a comma inside the path, not the start of a new key.
  const struct {
    const char* address;
    Files files;
  } cases[] = {
      {"unix:path=/run/user/1000/bus", Files{{"/run/user/1000/bus"}}},
      {"unix:path=/tmp/dbus-x,guid=0123456789abcdef0123456789abcdef", Files{{"/tmp/dbus-x"}}},
      {"unix:guid=01,path=/tmp/b", Files{{"/tmp/b"}}},
      {"unix:path=/a;unix:path=/b", Files{{"/a", "/b"}}},
      {"unix:path=/a;", Files{{"/a"}}},                    // an empty entry is no entry
      {"unix:path=/run/user/1000/my%20bus%2c1", Files{{"/run/user/1000/my bus,1"}}},
      {"unix:path=%2frun%2Fbus", Files{{"/run/bus"}}},
      // Addresses that cannot be judged from a file: left to the bus library.
      {"unix:abstract=/tmp/dbus-XYZ,guid=01", std::nullopt},
      {"unix:path=/a;unix:abstract=/b", std::nullopt},      // the abstract one may answer
      {"unix:path=/a;tcp:host=localhost,port=1234", std::nullopt},
      {"tcp:host=127.0.0.1,port=4000", std::nullopt},
      {"autolaunch:", std::nullopt},
      {"unix:runtime=yes", std::nullopt},
      {"unix:dir=/tmp", std::nullopt},
      {"unix:path=/a,abstract=/b", std::nullopt},
      {"unixexec:path=/bin/true", std::nullopt},
      {"UNIX:path=/a", std::nullopt},
      {"disabled:", std::nullopt},
      // Malformed ones, too.
      {"", std::nullopt},
      {";", std::nullopt},
      {"unix:", std::nullopt},
      {"unix:path=", std::nullopt},
      {"unix:path", std::nullopt},
      {"unix:=/a", std::nullopt},
      {"unix:path=/a,path=/b", std::nullopt},
      {"unix:path=/a%2", std::nullopt},
      {"unix:path=/a%zz", std::nullopt},
      {"/run/user/1000/bus", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(bus_socket_files(c.address), c.files) << c.address;
}

TEST(BusAddressIsDead, OnlyWhenEverySocketItNamesIsMissing) {
  const std::set<std::string> present = {"/run/user/1000/bus", "/tmp/here"};
  // Takes the place of a look at the file system: a path is missing unless it is in the set.
  const auto missing = [&present](const std::string& path) { return !present.count(path); };
  // An address is dead only when its files are known and all of them are missing. An address that
  // cannot be judged, malformed ones included, counts as alive, so it is never given up on a
  // guess.
  const struct {
    const char* address;
    bool dead;
  } cases[] = {
      {"unix:path=/run/user/999/bus", true},
      {"unix:path=/run/user/1000/bus", false},
      {"unix:path=/gone;unix:path=/tmp/here", false},  // the second entry still answers
      {"unix:path=/gone;unix:path=/also/gone", true},
      {"unix:abstract=/gone", false},
      {"unix:path=/gone;tcp:host=localhost,port=1", false},
      {"", false},
      {"garbage", false},
  };
  for (const auto& c : cases) EXPECT_EQ(bus_address_is_dead(c.address, missing), c.dead) << c.address;
}

// The environment itself: a leftover address is dropped with a log line; one whose socket is
// there, or one that cannot be judged, stays as it is.
TEST(DropDeadSessionBusAddress, DropsOnlyAnAddressWhoseSocketIsGone) {
  test::ScratchFolder folder;
  const std::string live = (folder.path() / "bus").string();
  // bind() creates the socket file, and nothing ever listens on it: the cases below depend on the
  // file being there, not on a connection being answered.
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, live.c_str());
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);

  // Neither the socket nor the folder it should be in exists.
  const std::string gone = "unix:path=" + (folder.path() / "old-login" / "bus").string();
  const struct {
    std::string address;
    bool dropped;
  } cases[] = {
      {gone, true},
      {gone + ",guid=0123", true},
      {"unix:path=" + live, false},
      {"unix:path=" + (folder.path() / "missing").string() + ";unix:path=" + live, false},
      {"unix:abstract=/tmp/dbus-gone", false},
      {"nonsense", false},
  };
  for (const auto& c : cases) {
    test::ScopedEnv env;
    env.set("DBUS_SESSION_BUS_ADDRESS", c.address);
    // A new capture for each case, so the text compared below holds the output of this one call.
    test::StderrCapture log;
    EXPECT_EQ(drop_dead_session_bus_address(), c.dropped) << c.address;
    const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    const std::string text = log.text();
    if (c.dropped) {
      // A null pointer means that the variable was removed, not just set to an empty string.
      EXPECT_EQ(now, nullptr) << c.address;
      EXPECT_EQ(text, "[tessarune] WARN the session bus address " + c.address +
                          " leads nowhere; running without the session bus\n");
    } else {
      // A string must not be built from a null pointer, so an unset variable is turned into a text
      // that matches none of the addresses.
      EXPECT_EQ(now ? std::string(now) : "(unset)", c.address);
      EXPECT_EQ(text, "");
    }
  }
  test::ScopedEnv env;
  // With no address set there is nothing to drop, and the answer is false.
  env.set("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  EXPECT_FALSE(drop_dead_session_bus_address());
  ::close(fd);
}

}  // namespace
}  // namespace tr::platform
