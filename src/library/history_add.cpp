#include "library/history_add.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/file_helpers.h"
#include "base/log.h"
#include "capture/imaging/area_average.h"
#include "capture/imaging/png_decode.h"
#include "capture/imaging/webp_encode.h"
#include "library/history_sync.h"
#include "library/library_state.h"

namespace tr::library {

namespace fs = std::filesystem;

namespace {

// The most memory a decoded capture may take (512 MiB), as for every kept capture.
constexpr std::uint64_t kDecodeLimit = 536870912;

using Failure = tl::unexpected<HistoryError>;

Failure io_failure(int error) {
  return Failure(HistoryError{HistoryError::Kind::Io, os_error_text(error)});
}

// The adds under way, so that their end can be waited for.
struct Running {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;
};

Running& running() {
  static Running r;
  return r;
}

std::int64_t now_unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

ThumbSize thumbnail_size(std::uint32_t width, std::uint32_t height) {
  const std::uint64_t w = std::max<std::uint32_t>(width, 1);
  std::uint64_t tw = width == 0 ? 1 : std::min<std::uint64_t>(width, kThumbMaxWidth);
  std::uint64_t th = std::clamp<std::uint64_t>(tw * height / w, 1, 4294967295u);
  if (th > capture::kWebpMaxSide) {
    // A narrow, very tall picture (a long scrolling capture): shrink both sides to fit.
    tw = std::max<std::uint64_t>(1, w * capture::kWebpMaxSide / std::max<std::uint32_t>(height, 1));
    th = capture::kWebpMaxSide;
  }
  return {static_cast<std::uint32_t>(tw), static_cast<std::uint32_t>(th)};
}

tl::expected<std::vector<std::uint8_t>, std::string> make_thumbnail(const RgbaImage& image) {
  const ThumbSize size = thumbnail_size(image.width, image.height);
  auto encoded = size.width == image.width && size.height == image.height
                     ? capture::webp_lossless(image)
                     : capture::webp_lossless(
                           capture::reduce_area_average(image, size.width, size.height));
  if (!encoded) return tl::unexpected(encoded.error());
  return std::move(*encoded);
}

tl::expected<Capture, HistoryError> add_capture_file(const fs::path& folder, const fs::path& file,
                                                      float scale, std::int64_t now_ms) {
  // Outside the lock: the file, its size and its thumbnail. The decoded picture goes before
  // the lock is taken; the file's bytes are what the folder keeps.
  auto png = read_whole_file(file);
  if (!png) return Failure(HistoryError{HistoryError::Kind::Image, png.error().message()});
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> thumb;
  {
    auto image = capture::decode_png(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()), kDecodeLimit);
    if (!image) return Failure(HistoryError{HistoryError::Kind::Image, image.error()});
    width = image->width;
    height = image->height;
    auto made = make_thumbnail(*image);
    if (!made) return Failure(HistoryError{HistoryError::Kind::Image, made.error()});
    thumb = std::move(*made);
  }

  std::lock_guard held(history_lock());
  std::error_code error;
  fs::create_directories(folder / "images", error);
  if (!error) fs::create_directories(folder / "thumbs", error);
  if (error) return io_failure(error.value());

  auto id_bytes = random_vec(16);
  if (!id_bytes) return Failure(id_bytes.error());
  const std::string id = base64url_encode(*id_bytes);
  const fs::path image_path = *history_image_path(folder, id);
  const fs::path thumb_path = *history_thumb_path(folder, id);
  if (auto copied = write_file_atomically(image_path, *png); !copied)
    return io_failure(copied.error().code.value());
  if (auto written = write_file_atomically(thumb_path, std::span<const std::uint8_t>(thumb));
      !written)
    return io_failure(written.error().code.value());
  const std::uint64_t image_bytes = fs::file_size(image_path, error);
  if (error) return io_failure(error.value());
  auto key = random_vec(32);
  if (!key) return Failure(key.error());

  Capture record;
  record.id = id;
  record.created_at = now_ms;
  record.device = std::string(kThisDevice);
  record.width = width;
  record.height = height;
  record.scale = scale;
  record.format = "png";
  record.bytes = image_bytes + thumb.size();
  record.key = base64url_encode(*key);
  record.sync = true;

  std::vector<Capture> list = load_history_index(folder);
  list.insert(list.begin(), record);
  const std::vector<std::string> dropped = history_overflow(list);
  remove_from_index(list, dropped);
  if (auto saved = save_history_index(folder, list); !saved) return Failure(saved.error());
  for (const auto& gone : dropped) remove_capture_files(folder, gone);
  return record;
}

void add_to_history(const HistoryJob& job) {
  auto added = add_capture_file(job.folder, job.file, job.scale, now_unix_ms());
  if (!added) {
    log::warn("tessarune_lib", "{}", history_error_text(added.error()));
    return;
  }
  if (!job.app) return;
  // The history lock is released by now; the sync pass takes the sync lock on its own.
  if (sync_after_add(job.folder, *added)) recent_captures_changed(*job.app);
  recent_captures_changed(*job.app);
}

void start_history_add(shell::App& app, HistoryJob job) {
  auto& r = running();
  {
    std::lock_guard held(r.mutex);
    ++r.count;
  }
  auto ended = [] {
    auto& r = running();
    std::lock_guard held(r.mutex);
    --r.count;
    r.ended.notify_all();
  };
  job.app = &app;
  // The blocking pool starts a thread for it when none is free, and the app waits for it before
  // it ends, so an add never outlives the app it reports to.
  const bool queued = app.blocking().submit([job = std::move(job), ended] {
    add_to_history(job);
    ended();
  });
  if (!queued) {
    log::warn("tessarune_lib", "couldn't start adding to Recent captures: the program is ending");
    ended();
  }
}

bool wait_for_history_adds(std::chrono::milliseconds limit) {
  auto& r = running();
  std::unique_lock held(r.mutex);
  return r.ended.wait_for(held, limit, [&r] { return r.count == 0; });
}

}  // namespace tr::library
