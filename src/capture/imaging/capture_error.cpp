/*
 * Errors are built by the factories, which fill only the fields their kind uses, and turned into
 * sentences by the two message functions, which switch on that kind. A failed save travels as a
 * SaveError inside a CaptureError, and its sentence is passed on without a prefix. The two size
 * formatters serve the TooBig sentence and count in decimal units, 1000 bytes to the KB.
 */
#include "capture/imaging/capture_error.h"

#include <cmath>
#include <cstdio>

#include "base/text.h"

namespace tr::capture {

namespace {

// The "%.1f" rounds to nearest, so a caller that wants rounding down must floor to tenths first:
// 1.96 passed directly would read "2.0".
std::string one_decimal(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

}  // namespace

SaveError SaveError::not_allowed(std::filesystem::path folder) {
  SaveError e;
  e.kind = Kind::NotAllowed;
  e.folder = std::move(folder);
  return e;
}
SaveError SaveError::folder_gone(std::filesystem::path folder) {
  SaveError e;
  e.kind = Kind::FolderGone;
  e.folder = std::move(folder);
  return e;
}
SaveError SaveError::disk_full() {
  SaveError e;
  e.kind = Kind::DiskFull;
  return e;
}
SaveError SaveError::too_big(std::uint64_t limit, std::uint64_t smallest) {
  SaveError e;
  e.kind = Kind::TooBig;
  e.limit = limit;
  e.smallest = smallest;
  return e;
}
SaveError SaveError::other(std::string detail) {
  SaveError e;
  e.kind = Kind::Other;
  e.detail = std::move(detail);
  return e;
}

// The empty last initialiser leaves `save` a default SaveError of kind Other, which means nothing
// unless the kind here is Save.
CaptureError CaptureError::no_display() { return CaptureError{Kind::NoDisplay, {}, {}}; }
CaptureError CaptureError::expired() { return CaptureError{Kind::Expired, {}, {}}; }
CaptureError CaptureError::empty_picture() { return CaptureError{Kind::EmptyPicture, {}, {}}; }
CaptureError CaptureError::screen_capture(std::string detail) {
  return CaptureError{Kind::ScreenCapture, std::move(detail), {}};
}
CaptureError CaptureError::clipboard(std::string detail) {
  return CaptureError{Kind::Clipboard, std::move(detail), {}};
}
CaptureError CaptureError::save_failed(SaveError error) {
  return CaptureError{Kind::Save, {}, std::move(error)};
}

std::string format_size_limit(std::uint64_t bytes) {
  const std::uint64_t k = bytes / 1000;
  // MB is used only when one decimal can show the whole KB count: 1,234,000 bytes has k = 1234,
  // remainder 34, and stays "1234 KB", while 2,500,000 has k = 2500, remainder 0, and becomes "2.5
  // MB". Bytes below a full KB are dropped.
  if (bytes < 1000000 || k % 100 != 0) return format("{} KB", k);
  const std::uint64_t m = bytes / 1000000;
  const std::uint64_t tenths = (bytes / 100000) % 10;
  return tenths == 0 ? format("{} MB", m) : format("{}.{} MB", m, tenths);
}

// Rounds down at every size. 1,290,000 bytes gives f = 1290, floor(12.9) = 12 and so "1.2 MB";
// 5,390 bytes gives floor(53.9) = 53 and so "5.3 KB". The unit is chosen before rounding, so
// 999,999 bytes reads "999 KB".
std::string format_smallest_size(std::uint64_t bytes) {
  const double f = static_cast<double>(bytes) / 1000.0;
  if (f >= 1000.0) return one_decimal(std::floor(f / 100.0) / 10.0) + " MB";
  if (f >= 100.0) return format("{} KB", static_cast<std::uint64_t>(std::floor(f)));
  const double v = std::floor(f * 10.0) / 10.0;
  // A tenth that floors to zero is left out: 5,040 bytes gives v = 5.0 and reads "5 KB".
  if (v == std::floor(v)) return format("{} KB", static_cast<std::uint64_t>(v));
  return one_decimal(v) + " KB";
}

std::string save_error_message(const SaveError& e) {
  switch (e.kind) {
    case SaveError::Kind::NotAllowed:
      return format("Tessarune isn't allowed to save in {}. Choose another folder in Settings › Save folder.",
                    e.folder.string());
    case SaveError::Kind::FolderGone:
      return format("The save folder {} isn't there anymore (was a drive unplugged?). Choose another in Settings › Save folder.",
                    e.folder.string());
    case SaveError::Kind::DiskFull:
      return "The disk is full, so the screenshot wasn't saved. Free up some space, then press Save again.";
    case SaveError::Kind::TooBig:
      return format("Couldn't fit under {}: the smallest possible is {}. Select a smaller area or raise the limit.",
                    format_size_limit(e.limit), format_smallest_size(e.smallest));
    case SaveError::Kind::Other:
      return format("The screenshot wasn't saved ({}). Try again, or copy it instead.", e.detail);
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new kind lacks its sentence.
  return {};
}

std::string capture_error_message(const CaptureError& e) {
  switch (e.kind) {
    case CaptureError::Kind::NoDisplay:
      return "Tessarune couldn't find a display under the pointer. Move the pointer onto a screen and try again.";
    case CaptureError::Kind::Expired:
      return "This capture has expired. Press the shortcut to take a new one.";
    case CaptureError::Kind::EmptyPicture:
      return "This display gave an empty picture. Press the shortcut to try again; if it keeps happening, restart Tessarune.";
    case CaptureError::Kind::ScreenCapture:
      return format("The screen couldn't be captured ({}). Try again; if it keeps happening, restart Tessarune.",
                    e.detail);
    case CaptureError::Kind::Clipboard:
      return format("Couldn't copy to the clipboard ({}). Try again, or press Save to keep it as a file.",
                    e.detail);
    case CaptureError::Kind::Save:
      return save_error_message(e.save);
  }
  return {};
}

}  // namespace tr::capture
