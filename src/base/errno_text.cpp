/*
 * Takes the sentence for an errno value from the standard library's generic category, with the
 * number added where asked.
 */
#include "base/errno_text.h"

#include <system_error>

#include "base/text.h"

namespace tr {

std::string errno_text(int error) { return std::generic_category().message(error); }

std::string os_error_text(int error) { return format("{} (os error {})", errno_text(error), error); }

}  // namespace tr
