// The settings record as a page sends it to update_settings: the request body through the
// command channel's parser, then the record reader with its repeated-key rule.
#include "fuzz_support.h"
#include "settings/settings_json.h"
#include "settings/settings_reader.h"
#include "shell/json_args.h"

using namespace tr;
using namespace tr::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto body = shell::parse_args_json(fuzz::as_text(data, size));
  if (!body) return 0;
  auto argument = shell::ArgValue::argument(*body, "settings");
  if (!argument) return 0;
  auto read = parse_settings_arg(*argument);
  if (!read) return 0;
  // A record read from a command reads back the same from its value and its page form.
  auto from_value = settings_from_value(settings_to_value(*read));
  FUZZ_CHECK(from_value.has_value());
  FUZZ_CHECK(*from_value == *read);
  if (auto page = write_settings_json(*read)) {
    auto from_page = parse_settings_text(*page);
    FUZZ_CHECK(from_page.has_value());
    FUZZ_CHECK(*from_page == *read);
  }
  return 0;
}
