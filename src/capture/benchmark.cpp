/*
 * Times repeated grabs and clipboard copies of one display, then combines them with the recorded
 * everyday series into a printed summary and a JSON file. Everything outside goes through
 * BenchmarkSteps, so the run itself needs no App. The grabs must come first, because the copies
 * use the picture the last grab left. A step that fails ends the run with nullopt, and no report
 * is written from partial measurements.
 */
#include "capture/benchmark.h"

#include <cstdio>
#include <span>

#include "base/log.h"
#include "capture/benchmark_report.h"
#include "capture/clipboard.h"
#include "capture/saving/timings.h"
#include "capture/saving/write_file.h"
#include "config/app_config.h"
#include "platform/opener.h"
#include "settings/save_folder.h"

namespace tr::capture {

namespace {

constexpr const char* kLogTarget = "tessarune_lib::bench";
using Clock = std::chrono::steady_clock;

}  // namespace

std::optional<std::filesystem::path> run_benchmark_with(const BenchmarkSteps& steps) {
  log::info(kLogTarget, "benchmark: measuring (this uses the clipboard)…");
  // Without a timings file the everyday series stay empty, and the report shows them as having no
  // data.
  const Timings everyday = steps.timings_file ? read_timings(*steps.timings_file) : Timings{};

  BenchmarkReport report;
  report.version = std::string(config::kVersion);
  report.os = std::string(host_os_name());

  auto displays = steps.list_displays();
  if (!displays) {
    log::error(kLogTarget, "benchmark: {}", displays.error());
    return std::nullopt;
  }
  if (displays->empty()) {
    log::error(kLogTarget, "benchmark: {}", "No display was found.");
    return std::nullopt;
  }
  // The first display stands in when none is marked primary; the list is known not to be empty
  // here.
  const platform::DisplayInfo* primary = &displays->front();
  for (const auto& display : *displays)
    if (display.primary) {
      primary = &display;
      break;
    }
  // One pixel in from the corner lies within the display rather than on its edge: bounds starting
  // at (1920, 0) give (1921, 1).
  const ScreenPoint inside{primary->bounds.x + 1, primary->bounds.y + 1};

  std::vector<std::uint32_t> grabs, copies;
  ScreenFrame last;
  for (int i = 0; i < kBenchmarkGrabs; ++i) {
    last = {};  // the last picture goes back first, as it does when a capture ends
    // The clock starts after the old picture is released, so the cost of giving its memory back is
    // not counted as part of the grab.
    const auto start = Clock::now();
    auto grab = steps.grab(inside);
    if (!grab) {
      log::error(kLogTarget, "benchmark: {}", capture_error_message(grab.error()));
      return std::nullopt;
    }
    grabs.push_back(timing_ms(Clock::now() - start));
    last = std::move(grab->image);
  }
  for (int i = 0; i < kBenchmarkCopies; ++i) {
    // Each round converts the picture anew inside the timed span, so the figure covers conversion
    // and handover together.
    const auto start = Clock::now();
    // As a copy from the overlay does: the picture turned into RGBA, then handed over.
    if (auto copied = steps.copy(std::make_shared<const RgbaImage>(frame_to_rgba(last))); !copied) {
      log::error(kLogTarget, "benchmark: {}",
                 capture_error_message(CaptureError::clipboard(copied.error())));
      return std::nullopt;
    }
    copies.push_back(timing_ms(Clock::now() - start));
  }

  report.capture = timing_stats(grabs);
  report.copy_full_display = timing_stats(copies);
  report.shortcut_to_screen = timing_stats(everyday.shortcut_to_screen);
  report.selection_to_clipboard = timing_stats(everyday.selection_to_clipboard);
  report.display_width = last.width();
  report.display_height = last.height();
  report.measured_at = rfc3339_local(steps.now());
  // Printed before anything touches the disk, so the figures are still seen when the report can't
  // be saved.
  steps.print_summary(benchmark_summary(report));

  auto folder = steps.save_folder();
  if (!folder) return std::nullopt;
  const std::filesystem::path path = *folder / benchmark_file_name(steps.now());
  std::error_code made;
  std::filesystem::create_directories(*folder, made);
  // A folder that already exists is not an error for create_directories; only a real failure sets
  // the code.
  if (made) {
    log::error(kLogTarget, "benchmark: couldn't save the report: {}", made.message());
    return std::nullopt;
  }
  const std::string text = write_benchmark_report(report);
  // The span only borrows the bytes of `text`, which therefore has to stay alive and unchanged
  // until the write returns.
  auto written = write_file(
      path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (!written) {
    log::error(kLogTarget, "benchmark: couldn't save the report: {}", written.error().text);
    return std::nullopt;
  }
  log::info(kLogTarget, "benchmark saved to {}", path.string());
  steps.open_folder(*folder);
  return path;
}

// The copy and save_folder steps hold `app` by reference, so the returned steps must not be used
// after the App is gone.
BenchmarkSteps program_benchmark_steps(shell::App& app) {
  BenchmarkSteps steps;
  steps.list_displays = platform::list_displays;
  steps.grab = [](ScreenPoint point) { return monitor_under_pointer(point); };
  steps.copy = [&app](std::shared_ptr<const RgbaImage> image) {
    return copy_image_to_clipboard(app, std::move(image));
  };
  steps.save_folder = [&app] { return settings::save_folder(app); };
  if (auto path = timings_path()) steps.timings_file = *path;
  steps.open_folder = [](const std::filesystem::path& folder) {
    platform::open_in_file_manager(folder);
  };
  steps.print_summary = [](std::string_view summary) {
    // Written by length, since a string_view need not end in a null character.
    std::fwrite(summary.data(), 1, summary.size(), stderr);
    std::fflush(stderr);
  };
  return steps;
}

}  // namespace tr::capture
