// The autostart entry as it may be found in ~/.config/autostart: what decides whether the
// program starts at login, and the entry the program writes read back.
#include "fuzz_support.h"
#include "settings/desktop_entry.h"
#include "settings/settings_json.h"

using namespace tr;
using namespace tr::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  (void)parse_autostart_entry(text);
  (void)exec_program(text);

  // Any argument is read back from its quoting; the written entry starts the program.
  if (!text.empty()) FUZZ_CHECK(exec_program(quote_exec_argument(text)) == std::string(text));
  const std::string program = path_text_lossy(text);
  FUZZ_CHECK(is_valid_utf8(program));
  const AutostartEntry entry = parse_autostart_entry(autostart_entry_text("Tessarune", program));
  FUZZ_CHECK(entry.has_group && !entry.hidden && !entry.disabled);
  if (!program.empty()) FUZZ_CHECK(entry.program == program);
  return 0;
}
