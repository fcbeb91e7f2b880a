/*
 * Puts pictures and text on the clipboard for the pages. Both picture commands obtain an image,
 * one by grabbing a region of the captured frames and the other from the raw request body, then
 * share one path that scales it, copies it and makes it the last capture. A picture the clipboard
 * already holds counts as success but changes nothing else. Text goes straight to the clipboard
 * and leaves the last capture alone.
 */
#include "delivery/copy_commands.h"

#include <chrono>
#include <limits>

#include "base/log.h"
#include "capture/capture_commands.h"
#include "capture/capture_state.h"
#include "capture/clipboard.h"
#include "capture/imaging/capture_error.h"
#include "capture/region_grab.h"
#include "capture/saving/timings.h"
#include "delivery/delivery_state.h"
#include "delivery/last_capture.h"
#include "editor/editor_session.h"
#include "settings/prefs.h"
#include "shell/args.h"

namespace tr::delivery {

namespace {

using shell::Answer;
using shell::App;
using shell::Invoke;
using shell::Runs;
using Clock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the system time can't distort a duration. Fractions are
// cut off: 1.9 ms counts as 1.
long long ms_since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// `saveAt1x`; off when the settings can't be read.
bool save_at_1x(App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return false;
  auto on = prefs->read([](const settings::Settings& s) { return s.save_at_1x; });
  // Two checks: whether the settings could be read, then the value itself.
  return on && *on;
}

// A copy's picture, and whether it went to the clipboard now: the same picture asked for again
// while the clipboard still holds it (Ctrl+C after the auto-copy) is left there as it is.
struct Copied {
  std::shared_ptr<const RgbaImage> picture;
  bool written = true;
};

// Puts the picture on the clipboard and makes it the last capture; the failure is the
// Clipboard sentence, logged.
Result<Copied> copy_and_keep(App& app, capture::CaptureState& state, editor::EditorState& editor,
                             const std::string& label, RgbaImage image, bool at_1x) {
  // Scaling comes before the clipboard comparison, so what is compared, copied and kept is one and
  // the same picture. It is shared from here on instead of being duplicated.
  auto picture = std::make_shared<const RgbaImage>(capture::scale_to_1x(at_1x, state.frames, label,
                                                               std::move(image)));
  auto copied = capture::copy_changed_image_to_clipboard(app, picture);
  if (!copied) {
    const std::string sentence = capture::capture_error_message(capture::CaptureError::clipboard(copied.error()));
    log::error("tessarune_lib", "{}", sentence);
    return fail(sentence);
  }
  // Nothing was written, so the last capture stays as it was and keep_copied_capture is not
  // called.
  if (!*copied) return Copied{std::move(picture), false};
  // The scale is worked out with the same at_1x flag that shaped the picture, so that the two
  // agree. The picture is passed as a second reference because the result below still needs it.
  keep_copied_capture(app, picture, capture::capture_scale(at_1x, state.frames, editor.editor_state, label));
  return Copied{std::move(picture), true};
}

// Validates the region first, then needs both the capture and editor state; if either is missing,
// the page gets the expired-capture sentence. The window label selects which window's frame the
// region is cut from.
Result<Answer> copy_region(App& app, Invoke& invoke) {
  const auto start = Clock::now();
  auto region = shell::read_region(invoke, "region");
  if (!region) return fail(region.error());
  auto state = capture::capture_state(app);
  auto editor = app.state<editor::EditorState>();
  if (!state || !editor) return fail(capture::capture_error_message(capture::CaptureError::expired()));
  auto image = capture::grab_region(state->frames, invoke.window_label, *region);
  if (!image) return fail(image.error());
  auto copied = copy_and_keep(app, *state, *editor, invoke.window_label, std::move(*image), save_at_1x(app));
  if (!copied) return fail(copied.error());
  if (!copied->written) {
    log::info("tessarune_lib", "{}x{} is on the clipboard already", region->w, region->h);
    return Answer::null();
  }
  // Timing is recorded only for a real clipboard write. A skipped copy returned above, so its
  // short time doesn't enter the series.
  const auto ms = ms_since(start);
  log::info("tessarune_lib", "copied {}x{} in {} ms", region->w, region->h, ms);
  record_timing(capture::TimingSeries::SelectionToClipboard, static_cast<std::uint64_t>(ms));
  return Answer::null();
}

// The body is checked and taken out of the request before the states are looked up, so a malformed
// request gets its own error even when the capture has expired. After that the bytes belong to the
// picture.
Result<Answer> copy_rgba(App& app, Invoke& invoke) {
  const auto start = Clock::now();
  auto image = read_raw_image_headers(invoke);
  if (!image) return fail(image.error());
  auto state = capture::capture_state(app);
  auto editor = app.state<editor::EditorState>();
  if (!state || !editor) return fail(capture::capture_error_message(capture::CaptureError::expired()));
  auto copied = copy_and_keep(app, *state, *editor, invoke.window_label, std::move(*image), save_at_1x(app));
  if (!copied) return fail(copied.error());
  if (!copied->written) {
    // Sizes are read from the picture that was copied, which may be smaller than the one sent when
    // saving at 1x is on.
    log::info("tessarune_lib", "annotated {}x{} is on the clipboard already", copied->picture->width,
              copied->picture->height);
    return Answer::null();
  }
  log::info("tessarune_lib", "copied annotated {}x{} in {} ms", copied->picture->width,
            copied->picture->height, ms_since(start));
  return Answer::null();
}

Result<Answer> copy_text(App& app, Invoke& invoke) {
  auto text = shell::read_text(invoke, "text");
  if (!text) return fail(text.error());
  if (auto copied = capture::copy_text_to_clipboard(app, *text); !copied)
    return fail(capture::capture_error_message(capture::CaptureError::clipboard(copied.error())));
  return Answer::null();
}

}  // namespace

Result<std::uint32_t> raw_header_u32(const Invoke& invoke, std::string_view name) {
  const std::string* value = invoke.header(name);
  std::optional<std::uint32_t> number;
  // An absent header and one that doesn't parse both leave the number empty, and so end in the
  // same error.
  if (value) number = shell::parse_u32_header(*value);
  if (!number) return fail("missing or invalid " + std::string(name) + " header");
  return *number;
}

Result<RgbaImage> read_raw_image_headers(Invoke& invoke) {
  auto width = raw_header_u32(invoke, "x-width");
  if (!width) return fail(width.error());
  auto height = raw_header_u32(invoke, "x-height");
  if (!height) return fail(height.error());
  if (!invoke.raw) return fail("expected raw image bytes");
  // Widened before multiplying: two 32-bit factors always fit in 64 bits.
  const std::uint64_t pixels = std::uint64_t{*width} * *height;
  // The first test keeps the multiplication by 4 from wrapping. With both sides 2147483648 there
  // are 2^62 pixels, and four times that wraps to 0, which would match an empty body. For an
  // ordinary 2x3 picture the body must hold 24 bytes.
  if (pixels > std::numeric_limits<std::uint64_t>::max() / 4 || pixels * 4 != invoke.bytes.size())
    return fail("image bytes don't match the given size");
  // The bytes are moved only after every check has passed, so the request is intact on failure and
  // has given up its body on success.
  return RgbaImage{*width, *height, std::move(invoke.bytes)};
}

void keep_copied_capture(App& app, std::shared_ptr<const RgbaImage> picture, float scale) {
  delivery::set_last_capture(app, delivery::LastCapture{std::nullopt, std::move(picture), scale});
}

void register_copy_commands(shell::CommandTable& table) {
  table.add("copy_region", Runs::Async, copy_region);
  table.add("copy_rgba", Runs::Async, copy_rgba);
  table.add("copy_text", Runs::Async, copy_text);
}

}  // namespace tr::delivery
