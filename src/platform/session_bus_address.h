// The session bus address from the environment, judged before anything connects to it: an
// address left over from an earlier login names a socket that no longer exists, and the web
// engine's sandbox set-up aborts the program on such an address. Pure functions are any thread;
// drop_dead_session_bus_address changes the environment and belongs before any thread starts.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tr::platform {

// The socket files a D-Bus address names, in order, when every one of its entries is a
// `unix:path=` socket; nothing when any entry is of another kind (abstract sockets, TCP,
// launchers, ...) or cannot be read, since such an address cannot be judged from files alone.
std::optional<std::vector<std::string>> bus_socket_files(std::string_view address);

// Whether the address is known to lead nowhere: it names only socket files, and `missing`
// says of each that it does not exist.
bool bus_address_is_dead(std::string_view address,
                         const std::function<bool(const std::string& path)>& missing);

// Removes DBUS_SESSION_BUS_ADDRESS from the environment when it is known to lead nowhere, with
// a log line; the program then runs without the session bus's services. Answers whether it did.
bool drop_dead_session_bus_address();

}  // namespace tr::platform
