#include "delivery/send_error.h"

#include "base/text.h"

namespace tr::delivery {

namespace {

// What the user may pick on this desktop: programs and the launcher files of the desktop's
// application menu (the counterparts of programs and Start menu shortcuts).
constexpr std::string_view kWhatToChoose = "a program or an application launcher (.desktop)";

}  // namespace

std::string not_installed_text(std::string_view name) {
  return tr::format(
      "{} isn't installed anymore. The screenshot is on the clipboard; paste it wherever you like.",
      name);
}

std::string open_failed_text(std::string_view name, std::string_view reason) {
  return tr::format("Couldn't open {} ({}). The screenshot is on the clipboard; open {} and paste.",
                    name, reason, name);
}

std::string not_an_app_text(std::string_view path) {
  return tr::format("{} isn't an app Tessarune can open. Choose {}.", path, kWhatToChoose);
}

}  // namespace tr::delivery
