/*
 * Turns two save requests into background saves: one names a region of the captured frames, the
 * other carries the pixels itself. Both collect optional format, compression and size limit, then
 * meet in save_region_image, which fills the gaps from the settings and starts the save. A
 * command's null answer therefore means that the save was started, not that a file has been
 * written.
 */
#include "delivery/save_commands.h"

#include <memory>
#include <utility>

#include "capture/capture_state.h"
#include "capture/imaging/capture_error.h"
#include "capture/region_grab.h"
#include "delivery/background_save.h"
#include "delivery/copy_commands.h"
#include "delivery/delivery_state.h"
#include "delivery/save_last_commands.h"
#include "editor/editor_session.h"
#include "settings/prefs.h"
#include "settings/save_folder.h"
#include "settings/settings_access.h"
#include "settings/settings_reader.h"
#include "shell/args.h"

namespace tr::delivery {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;

// Missing preferences or a failed read count as off, so the picture keeps its full size.
bool save_at_1x(App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return false;
  auto on = prefs->read([](const settings::Settings& s) { return s.save_at_1x; });
  return on && *on;
}

// A header's value name, or nothing when it names no value of E.
template <class E>
std::optional<E> named_value(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto& names = settings::EnumInfo<E>::names;
  // The cast relies on the names being listed in the order of the enum's values: a match at index
  // 2 becomes the enumerator with value 2. Unknown text ends as nullopt, just like an absent
  // header.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == *text) return static_cast<E>(i);
  return std::nullopt;
}

// The arguments are all read before the capture state is touched, so a malformed one fails the
// command without grabbing anything.
Result<Answer> save_region(App& app, Invoke& invoke) {
  auto region = shell::read_region(invoke, "region");
  if (!region) return fail(region.error());
  SaveOptions options;
  auto format = shell::read_optional_argument(invoke, "format", [](const shell::ArgValue& v) {
    return settings::save_format_from_value(v.json());
  });
  if (!format) return fail(format.error());
  options.format = *format;
  auto compression =
      shell::read_optional_argument(invoke, "compression", [](const shell::ArgValue& v) {
        return settings::compression_from_value(v.json());
      });
  if (!compression) return fail(compression.error());
  options.compression = *compression;
  auto max_size = shell::read_optional_u32(invoke, "maxSize");
  if (!max_size) return fail(max_size.error());
  options.max_size_kb = *max_size;

  // Frames live in the capture state; without it the request is answered as an expired capture.
  auto state = capture::capture_state(app);
  if (!state) return fail(capture::capture_error_message(capture::CaptureError::expired()));
  auto image = capture::grab_region(state->frames, invoke.window_label, *region);
  if (!image) return fail(image.error());
  if (auto saved = save_region_image(app, invoke.window_label, std::move(*image), options); !saved)
    return fail(saved.error());
  return Answer::null();
}

Result<Answer> save_rgba(App& app, Invoke& invoke) {
  auto image = read_raw_image_headers(invoke);
  if (!image) return fail(image.error());
  const shell::SaveHeaders headers = shell::read_save_headers(invoke);
  SaveOptions options;
  // Unlike save_region, an unrecognised format or compression name is not an error here: it leaves
  // the option empty and the current setting applies.
  options.format = named_value<settings::SaveFormat>(headers.format);
  options.compression = named_value<settings::Compression>(headers.compression);
  options.max_size_kb = headers.max_size;
  if (auto saved = save_region_image(app, invoke.window_label, std::move(*image), options); !saved)
    return fail(saved.error());
  return Answer::null();
}

}  // namespace

Status save_region_image(App& app, const std::string& label, RgbaImage image,
                         const SaveOptions& options) {
  // Resolved first, so that a folder failure reaches the caller before any scaling is done.
  auto folder = settings::save_folder(app);
  if (!folder) return fail(folder.error());
  const bool at_1x = save_at_1x(app);
  auto state = capture::capture_state(app);
  auto editor = app.state<editor::EditorState>();
  float scale = 1.0f;
  // Scaling needs the frames, and the recorded scale needs the editor state as well. If either is
  // absent, the pixels stay as they came and the scale stays 1.0.
  if (state && editor) {
    image = capture::scale_to_1x(at_1x, state->frames, label, std::move(image));
    scale = capture::capture_scale(at_1x, state->frames, editor->editor_state, label);
  }
  // Shared ownership lets the picture outlive this call while the background save uses it.
  auto picture = std::make_shared<const RgbaImage>(std::move(image));
  // A choice made in the request wins over the current setting, for this save alone.
  const auto format = options.format.value_or(settings::current_save_format(app));
  const auto compression = options.compression.value_or(settings::current_compression(app));
  const auto limit = settings::current_max_file_bytes(app, options.max_size_kb);
  spawn_background_save(app, std::move(picture), std::move(*folder), format, compression, scale,
                        limit);
  return {};
}

void register_save_commands(shell::CommandTable& table) {
  table.add("save_region", shell::Runs::Async, save_region);
  table.add("save_rgba", shell::Runs::Async, save_rgba);
  // The save-last commands are registered from here too, so one call covers both groups.
  register_save_last_commands(table);
}

}  // namespace tr::delivery
