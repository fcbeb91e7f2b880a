/*
 * Judges a D-Bus address by its text and a caller's file test, without connecting. The address is
 * split at semicolons into entries, each entry at commas into key=value pairs, and values are
 * unescaped last, so an escaped separator stays part of its value. Whatever can't be understood
 * makes the whole result nothing, which bus_address_is_dead takes as not dead.
 */
#include "platform/session_bus_address.h"

#include <cstddef>

namespace tr::platform {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A value with its %XX escapes undone; nothing when an escape is cut short or not hex.
std::optional<std::string> unescape(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (std::size_t at = 0; at < value.size(); ++at) {
    if (value[at] != '%') {
      out.push_back(value[at]);
      continue;
    }
    // An escape takes three characters: "%2" at the end leaves two and is refused, while "%2F"
    // gives 2 * 16 + 15 = 47, a slash.
    if (value.size() - at < 3) return std::nullopt;
    const int high = hex_digit(value[at + 1]);
    const int low = hex_digit(value[at + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out.push_back(static_cast<char>(high * 16 + low));
    at += 2;
  }
  return out;
}

// The socket file of one entry, "unix:path=/run/user/1000/bus,guid=...", or nothing.
std::optional<std::string> socket_file_of(std::string_view entry) {
  const std::size_t colon = entry.find(':');
  if (colon == std::string_view::npos || entry.substr(0, colon) != "unix") return std::nullopt;
  std::optional<std::string> path;
  std::string_view rest = entry.substr(colon + 1);
  while (!rest.empty()) {
    const std::size_t comma = rest.find(',');
    const std::string_view pair = rest.substr(0, comma);
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::string_view key = pair.substr(0, equals);
    auto value = unescape(pair.substr(equals + 1));
    if (!value) return std::nullopt;
    if (key == "path") {
      if (path || value->empty()) return std::nullopt;
      path = std::move(*value);
    } else if (key != "guid") {
      return std::nullopt;  // abstract=, dir=, runtime=...: not a file we can look for
    }
  }
  // Still nothing when the entry held only a guid, or no pairs at all.
  return path;
}

}  // namespace

std::optional<std::vector<std::string>> bus_socket_files(std::string_view address) {
  std::vector<std::string> files;
  while (!address.empty()) {
    const std::size_t semicolon = address.find(';');
    const std::string_view entry = address.substr(0, semicolon);
    address = semicolon == std::string_view::npos ? std::string_view()
                                                  : address.substr(semicolon + 1);
    // Empty entries, as a trailing semicolon leaves, are skipped rather than making the address
    // unreadable.
    if (entry.empty()) continue;
    auto file = socket_file_of(entry);
    if (!file) return std::nullopt;
    files.push_back(std::move(*file));
  }
  // An empty list would pass the loop in bus_address_is_dead without one call to missing, and an
  // empty address would count as dead.
  if (files.empty()) return std::nullopt;
  return files;
}

bool bus_address_is_dead(std::string_view address,
                         const std::function<bool(const std::string& path)>& missing) {
  const auto files = bus_socket_files(address);
  if (!files) return false;
  // One socket file that exists is enough to keep the address, as clients try the entries in turn.
  for (const auto& file : *files)
    if (!missing(file)) return false;
  return true;
}

}  // namespace tr::platform
