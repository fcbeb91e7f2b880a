/*
 * Puts PNG data into a fresh file in the print folder and has the main thread open the print
 * window for it. Both ways of making the file first ask for a path, which clears out older print
 * files, and then write atomically. The path they return is what the hand-over expects, and the
 * hand-over blocks on a future that only the posted job fulfils.
 */
#include "delivery/share_print.h"

#include <future>
#include <memory>
#include <string>
#include <system_error>

#include "base/atomic_file.h"
#include "base/file_helpers.h"
#include "base/text.h"
#include "capture/overlay_windows.h"
#include "config/data_folder.h"
#include "platform/printer.h"

namespace tr::delivery {

namespace {

namespace fs = std::filesystem;

std::string prepare_failure(const std::string& reason) {
  return format("Couldn't prepare the image for printing ({}).", reason);
}

}  // namespace

bool has_png_signature(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  // Short input is refused before the loop indexes it. Exactly the eight signature bytes and
  // nothing more still pass.
  if (bytes.size() < sizeof(kSignature)) return false;
  for (std::size_t i = 0; i < sizeof(kSignature); ++i)
    if (bytes[i] != kSignature[i]) return false;
  return true;
}

Result<fs::path> print_file_path_in(const fs::path& folder,
                                    std::chrono::system_clock::time_point now) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(prepare_failure(error.message()));
  // Only the newest print file is kept; one that cannot go is left where it is.
  // Stepped with error codes: a listing that fails half-way ends the clean-up, never the print.
  fs::directory_iterator it(folder, error);
  // A failure to open the folder also lands in `error` and skips the loop. Deletions use a
  // separate code, so a file that cannot be removed doesn't stop the rest from being cleared.
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::error_code ignored;
    if (!it->is_directory(ignored)) fs::remove(it->path(), ignored);
  }
  // A time 1.5 s after the epoch gives 1500; a clock set before 1970 gives a negative count, which
  // becomes 0 in the name.
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  return folder / format("Tessarune {}.png", since_epoch > 0 ? since_epoch : 0);
}

Result<fs::path> print_file_path() {
  auto folder = config::app_data_folder();
  if (!folder)
    return fail("Couldn't find a folder to print from (neither XDG_DATA_HOME nor HOME is set).");
  return print_file_path_in(*folder / "print", std::chrono::system_clock::now());
}

Result<fs::path> print_copy_of(const fs::path& source) {
  // This empties the print folder before the source is read, so the source must not lie in that
  // folder.
  auto path = print_file_path();
  if (!path) return path;
  auto bytes = read_whole_file(source);
  if (!bytes) return fail(prepare_failure(bytes.error().message()));
  if (auto written = write_file_atomically(*path, *bytes); !written)
    return fail(prepare_failure(written.error().code.message()));
  return path;
}

Result<fs::path> print_file_of(std::span<const std::uint8_t> png) {
  auto path = print_file_path();
  if (!path) return path;
  if (auto written = write_file_atomically(*path, png); !written)
    return fail(prepare_failure(written.error().code.message()));
  return path;
}

Status print_on_main_thread(shell::App& app, const fs::path& file, bool close_overlays,
                            std::chrono::milliseconds wait) {
  // The job co-owns the promise and copies the path, so it can finish after a timeout here. `app`
  // is captured by reference and must outlive the queued job.
  auto answer = std::make_shared<std::promise<Status>>();
  auto future = answer->get_future();
  const bool posted = app.post_main([&app, answer, file, close_overlays] {
    platform::PrintRequest request;
    request.png_file = file;
    request.job_name = file.filename().string();
    auto printed = platform::print_png(request);
    // A failed print leaves the overlays open, so the user can try something else.
    if (printed && close_overlays) capture::close_overlays(app, std::nullopt);
    answer->set_value(std::move(printed));
  });
  // A refused job would never set the promise, so waiting for it would only use up the whole
  // timeout.
  if (!posted) return fail("the main loop has ended");
  if (future.wait_for(wait) != std::future_status::ready) return fail(kPrintNotStarted);
  return future.get();
}

}  // namespace tr::delivery
