#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/log.h"
#include "platform/session_bus_address.h"

namespace tr::platform {

bool drop_dead_session_bus_address() {
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr) return false;
  // Only a path that certainly is not there counts; one we may not look at is left alone.
  const auto missing = [](const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
  };
  if (!bus_address_is_dead(address, missing)) return false;
  log::warn("tessarune_lib::session_bus",
            "the session bus address {} leads nowhere; running without the session bus",
            address);
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  return true;
}

}  // namespace tr::platform
