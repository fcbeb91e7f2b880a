// Printing a capture: the program's own print folder, the copy printed from it, and the hand-over
// to the print window on the main thread. Any thread except the main thread (the hand-over waits
// for it); failures are sentences for the page.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>

#include "base/result.h"
#include "shell/app.h"

namespace tr::delivery {

inline constexpr const char* kPrintNotStarted = "Printing didn't start. Try again.";
inline constexpr const char* kExpectedPngBytes = "expected PNG bytes";

// Whether the bytes begin with the PNG file signature.
bool has_png_signature(std::span<const std::uint8_t> bytes);

// The path of a new print file "Tessarune {ms}.png" in `folder` (ms since 1970 UTC, 0 before it).
// Creates the folder with its parents and deletes every file in it first (sub-folders stay;
// files that cannot be deleted are left). Does not create the file.
Result<std::filesystem::path> print_file_path_in(const std::filesystem::path& folder,
                                                 std::chrono::system_clock::time_point now);

// The same in the folder "print" of the application data folder, at the current time.
Result<std::filesystem::path> print_file_path();

// A new print file holding a copy of the source file.
Result<std::filesystem::path> print_copy_of(const std::filesystem::path& source);

// A new print file holding the bytes.
Result<std::filesystem::path> print_file_of(std::span<const std::uint8_t> png);

// Opens the print window for the file on the main thread and waits up to `wait` for it to be
// asked for; with `close_overlays` the capture overlays are closed once it was.
Status print_on_main_thread(shell::App& app, const std::filesystem::path& file,
                            bool close_overlays,
                            std::chrono::milliseconds wait = std::chrono::seconds(5));

}  // namespace tr::delivery
