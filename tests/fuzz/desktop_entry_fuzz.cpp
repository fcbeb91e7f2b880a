// Desktop entries of installed applications (the Send-to list reads them): the entry reader
// and its Exec line, and an argument quoted as the program writes it read back as one argument.
#include "fuzz_support.h"
#include "platform/linux/xdg_desktop_entry.h"
#include "settings/desktop_entry.h"

using namespace tr;
using namespace tr::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const std::filesystem::path file = "/usr/share/applications/fuzz.desktop";
  if (auto entry = parse_desktop_entry(text)) {
    (void)is_launchable(*entry);
    if (auto arguments = exec_arguments(*entry, file)) FUZZ_CHECK(!arguments->empty());
  }

  if (text.empty()) return 0;
  const std::string written = "[Desktop Entry]\nType=Application\nName=Fuzz\nExec=" +
                              settings::quote_exec_argument(text) + "\n";
  auto entry = parse_desktop_entry(written);
  FUZZ_CHECK(entry.has_value());
  FUZZ_CHECK(is_launchable(*entry));
  auto arguments = exec_arguments(*entry, file);
  FUZZ_CHECK(arguments.has_value());
  FUZZ_CHECK(arguments->size() == 1 && (*arguments)[0] == text);
  return 0;
}
