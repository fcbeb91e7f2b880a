/*
 * Accepts a capture mode either as a bare name or as a one-key object with a null value, sending
 * both through the same name lookup.
 */
#include "capture/capture_mode_reader.h"

#include <array>
#include <string_view>

#include "settings/settings_reader.h"
#include "shell/json_args.h"

namespace tr::capture {

namespace {

// The position of a name is cast straight to CaptureMode, so this order must match the enum's
// values.
constexpr std::array<std::string_view, 3> kModeNames = {"region", "window", "full"};

Result<settings::CaptureMode> mode_named(std::string_view name) {
  for (std::size_t i = 0; i < kModeNames.size(); ++i)
    if (kModeNames[i] == name) return static_cast<settings::CaptureMode>(i);
  return fail(settings::unknown_variant(name, kModeNames));
}

}  // namespace

Result<settings::CaptureMode> capture_mode_from_json(const shell::Json& value) {
  if (value.is_string()) return mode_named(value.get_ref<const std::string&>());
  if (!value.is_object()) return fail(shell::invalid_type(value, "string or map"));
  // Exactly one member is required before begin() is read, which rules out an empty object.
  if (value.size() != 1)
    return fail(shell::invalid_value(shell::Json::object(), "map with a single key"));
  const auto member = value.begin();
  auto mode = mode_named(member.key());
  if (!mode) return mode;
  if (!member.value().is_null()) return fail(shell::invalid_type(member.value(), "unit variant"));
  return mode;
}

}  // namespace tr::capture
