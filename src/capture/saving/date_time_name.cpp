/*
 * Formats a moment as local time, and builds the default file stem from it.
 */
#include "capture/saving/date_time_name.h"

#include <ctime>

namespace tr::capture {

std::string local_time_text(std::string_view pattern, std::chrono::system_clock::time_point at) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return {};
  // strftime needs a terminated string, which a string_view does not promise.
  const std::string format(pattern);
  char text[256];
  // Answers 0 when the text doesn't fit in the buffer, which gives an empty string.
  const std::size_t length = std::strftime(text, sizeof text, format.c_str(), &local);
  return std::string(text, length);
}

std::string date_time_name(std::chrono::system_clock::time_point at) {
  return local_time_text("Tessarune %Y-%m-%d at %H.%M.%S", at);
}

std::string date_time_name() { return date_time_name(std::chrono::system_clock::now()); }

}  // namespace tr::capture
