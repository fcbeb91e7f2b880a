// settings.json as the user (or an older or newer build) may have left it: the strict reader,
// the key-by-key repair of load_settings, and the record surviving a save and a load.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "settings/settings_file.h"
#include "settings/settings_json.h"
#include "settings/settings_normalize.h"
#include "settings/settings_reader.h"
#include "settings/shortcut_migration.h"

using namespace tr;
using namespace tr::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);

  // The strict reader (given text, as load_settings gives it): a record it reads is written and
  // read back as the same record, and bringing a record into range twice changes nothing more.
  auto strict = parse_settings_text(text);
  if (strict && is_valid_utf8(text)) {
    if (auto written = write_settings_file_json(*strict)) {
      auto again = parse_settings_text(*written);
      FUZZ_CHECK(again.has_value());
      FUZZ_CHECK(*again == *strict);
    }
    const Settings loaded = normalize_settings(migrate_shortcuts(*strict));
    FUZZ_CHECK(normalize_settings(loaded) == loaded);
  }
  // The same text read as a plain value first gives the same record; the plain reader agrees
  // with the JSON library on every text (of modest size) that load_settings would give it,
  // except that the library takes a NUL byte for the end of the text.
  auto plain = parse_json_text(text);
  if (strict) {
    FUZZ_CHECK(plain.has_value());
    auto from_value = settings_from_value(*plain);
    FUZZ_CHECK(from_value.has_value());
    FUZZ_CHECK(*from_value == *strict);
  }
  if (size <= 4096 && is_valid_utf8(text) && text.find('\0') == std::string_view::npos) {
    const nlohmann::json library = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    FUZZ_CHECK(plain.has_value() == !library.is_discarded());
    if (plain) FUZZ_CHECK(*plain == library);
  }

  // The file: whatever it holds loads as a record; saving that record and loading the file
  // again gives the same record.
  const auto path = fuzz::scratch_file(kSettingsFileName, text);
  const Settings first = load_settings(path);
  const auto saved_path = path.parent_path() / "saved" / kSettingsFileName;
  if (save_settings_file(saved_path, first)) {
    const Settings second = load_settings(saved_path);
    FUZZ_CHECK(second == first);
  }
  return 0;
}
