// The `--benchmark` run: freezes the primary display ten times and copies it to the clipboard
// five times, adds the everyday series of timings.json, prints a summary on standard error,
// writes a JSON report into the save folder and opens that folder. Runs on the blocking pool
// (never the main thread); failures end it with one Error log line.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "capture/captured_frame.h"
#include "capture/display_grab.h"
#include "capture/imaging/capture_error.h"
#include "platform/screen.h"
#include "shell/app.h"

namespace tr::capture {

// What the run uses of the rest of the program; run_benchmark fills it with the real services.
struct BenchmarkSteps {
  std::function<Result<std::vector<platform::DisplayInfo>>()> list_displays;
  std::function<CaptureResult<DisplayGrab>(ScreenPoint)> grab;
  std::function<Status(std::shared_ptr<const RgbaImage>)> copy;
  std::function<Result<std::filesystem::path>()> save_folder;
  std::optional<std::filesystem::path> timings_file;
  std::function<void(const std::filesystem::path&)> open_folder;
  std::function<void(std::string_view)> print_summary;
  std::function<std::chrono::system_clock::time_point()> now = std::chrono::system_clock::now;
};

inline constexpr int kBenchmarkGrabs = 10;
inline constexpr int kBenchmarkCopies = 5;

// The run with these services; answers the report's path when one was written.
std::optional<std::filesystem::path> run_benchmark_with(const BenchmarkSteps& steps);

// The program's own services: the displays and grabs of the capture trigger, the clipboard
// writer, the save folder, timings.json, the file manager and standard error. The command-line
// action runs run_benchmark_with(program_benchmark_steps(app)) on the blocking pool.
BenchmarkSteps program_benchmark_steps(shell::App& app);

}  // namespace tr::capture
