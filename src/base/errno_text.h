// The system's sentences for errno values, as every module shows them. Pure functions; any
// thread.
#pragma once

#include <string>

namespace tr {

// "No such file or directory".
std::string errno_text(int error);

// "No such file or directory (os error 2)": the form the send and launch failures show.
std::string os_error_text(int error);

}  // namespace tr
