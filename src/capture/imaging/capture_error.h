// The failures of capturing, copying and saving, each with its one user-facing sentence.
// Plain values; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include <tl/expected.hpp>

namespace tr::capture {

// Why a picture wasn't saved.
struct SaveError {
  enum class Kind { NotAllowed, FolderGone, DiskFull, TooBig, Other };
  Kind kind = Kind::Other;
  std::filesystem::path folder;   // NotAllowed, FolderGone
  std::uint64_t limit = 0;        // TooBig: the size limit in bytes
  std::uint64_t smallest = 0;     // TooBig: the smallest size reached, in bytes
  std::string detail;             // Other

  static SaveError not_allowed(std::filesystem::path folder);
  static SaveError folder_gone(std::filesystem::path folder);
  static SaveError disk_full();
  static SaveError too_big(std::uint64_t limit, std::uint64_t smallest);
  static SaveError other(std::string detail);
};

// Why a capture, a copy or a save failed.
struct CaptureError {
  enum class Kind { NoDisplay, Expired, EmptyPicture, ScreenCapture, Clipboard, Save };
  Kind kind = Kind::NoDisplay;
  std::string detail;  // ScreenCapture, Clipboard: the platform's text
  SaveError save;      // Save

  static CaptureError no_display();
  static CaptureError expired();
  static CaptureError empty_picture();
  static CaptureError screen_capture(std::string detail);
  static CaptureError clipboard(std::string detail);
  static CaptureError save_failed(SaveError error);
};

template <class T>
using CaptureResult = tl::expected<T, CaptureError>;

// The error's sentence, as pages show it and the log records it.
std::string capture_error_message(const CaptureError& error);
std::string save_error_message(const SaveError& error);

// The size limit of a TooBig error: "750 KB", "1234 KB", "2 MB", "2.5 MB".
std::string format_size_limit(std::uint64_t bytes);
// The smallest size of a TooBig error: "1.2 MB", "150 KB", "5.3 KB", "5 KB".
std::string format_smallest_size(std::uint64_t bytes);

}  // namespace tr::capture
