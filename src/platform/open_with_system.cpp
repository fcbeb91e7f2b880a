/*
 * Hands the target unchanged to open_uri and wraps the reason for a failure in a user-facing
 * sentence.
 */
#include "platform/open_with_system.h"

#include "base/text.h"
#include "platform/opener.h"

namespace tr::platform {

Status open_with_system(std::string_view target) {
  if (auto opened = platform::open_uri(target); !opened)
    return fail(format("Couldn't open the browser ({}).", opened.error()));
  return {};
}

}  // namespace tr::platform
