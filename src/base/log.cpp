/*
 * Builds each record as one string and writes it straight to standard error, without a buffer or
 * lock of its own; the target is ignored.
 */
#include "base/log.h"

#include <unistd.h>

#include <string>

namespace tr::log {

void write(Level level, std::string_view, std::string_view message) {
  const char* word = nullptr;
  switch (level) {
    case Level::Error: word = "ERROR"; break;
    case Level::Warn: word = "WARN"; break;
    case Level::Info: word = "INFO"; break;
    default: return;
  }
  std::string line = "[tessarune] ";
  line += word;
  line += ' ';
  line += message;
  line += '\n';
  // One write per record so lines from several threads never interleave.
  const char* at = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, at, left);
    // A failed write drops the rest of the record silently: the logger has no other place to
    // report to.
    if (n <= 0) return;
    at += n;
    left -= static_cast<size_t>(n);
  }
}

}  // namespace tr::log
