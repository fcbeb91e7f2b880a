// The failures of Send to, as the sentences the pages show. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace tr::delivery {

// "{name} isn't installed anymore. The screenshot is on the clipboard; paste it wherever you like."
std::string not_installed_text(std::string_view name);

// "Couldn't open {name} ({reason}). The screenshot is on the clipboard; open {name} and paste."
std::string open_failed_text(std::string_view name, std::string_view reason);

// "{path} isn't an app Tessarune can open. Choose a program or an application launcher (.desktop)."
std::string not_an_app_text(std::string_view path);

}  // namespace tr::delivery
