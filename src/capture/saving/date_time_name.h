// File stems from the local date and time. Any thread (localtime_r).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace tr::capture {

// The local time formatted with a strftime pattern.
std::string local_time_text(std::string_view pattern, std::chrono::system_clock::time_point at);

// "Tessarune %Y-%m-%d at %H.%M.%S" of the local time, for example
// "Tessarune 2026-03-14 at 09.26.53".
std::string date_time_name(std::chrono::system_clock::time_point at);
std::string date_time_name();

}  // namespace tr::capture
