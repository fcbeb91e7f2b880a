// The process logger: one line per record on standard error, "[tessarune] LEVEL message".
// Any thread; each record is a single write. Debug and trace records are dropped.
#pragma once

#include <string_view>

#include "base/text.h"

namespace tr::log {

enum class Level { Error, Warn, Info, Debug, Trace };

// Writes one record; the target names the module and is not printed.
void write(Level level, std::string_view target, std::string_view message);

template <class... Args>
void error(std::string_view target, std::string_view pattern, const Args&... args) {
  write(Level::Error, target, tr::format(pattern, args...));
}
template <class... Args>
void warn(std::string_view target, std::string_view pattern, const Args&... args) {
  write(Level::Warn, target, tr::format(pattern, args...));
}
template <class... Args>
void info(std::string_view target, std::string_view pattern, const Args&... args) {
  write(Level::Info, target, tr::format(pattern, args...));
}
template <class... Args>
void debug(std::string_view, std::string_view, const Args&...) {}

}  // namespace tr::log
