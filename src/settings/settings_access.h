// How the rest of the program reads the settings: brief copies under the settings lock, with
// the fallbacks used while the holder is not managed yet or its lock is broken. Any thread;
// nothing here fails.
#pragma once

#include <cstdint>
#include <optional>

#include "settings/settings.h"
#include "shell/app.h"

namespace tr::settings {

// The current record, or the defaults when there is none to read.
Settings current_settings_or_defaults(shell::App& app);

// `saveFormat` (png without a record), `compression` (medium without a record).
SaveFormat current_save_format(shell::App& app);
Compression current_compression(shell::App& app);

// The size limit in bytes: the explicit limit in kilobytes when given, else `maxFileSize`;
// none or 0 is no limit, any other value is held to 10..10000 and multiplied by 1000.
std::optional<std::uint64_t> current_max_file_bytes(shell::App& app,
                                                    std::optional<std::uint32_t> explicit_kb);

}  // namespace tr::settings
