/*
 * Writes chosen frames of a burst as a looping GIF into the save folder. burst_save_gif takes a
 * snapshot and hands it to burst_gif_task, which derives the delays, sizes the screen from the PNG
 * headers, and then decodes, scales, quantises and encodes one frame after another. The encoder's
 * bytes pass through GifOutput into an AtomicFile. The order at the end matters: close the
 * encoder, flush the buffer, commit under a temporary name, then move to the final name.
 */
#include "editor/burst/burst_gif.h"

#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/file_helpers.h"
#include "base/log.h"
#include "capture/imaging/downscale.h"
#include "capture/imaging/neuquant.h"
#include "capture/imaging/png_decode.h"
#include "capture/saving/move_into_folder.h"
#include "settings/save_folder.h"
#include "shell/blocking_call.h"

namespace tr::editor::burst {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kShortestDelayMs = 50;
constexpr std::uint32_t kLongestDelayMs = 2000;
// The last frame has no successor to measure a gap to, so it gets this fixed time.
constexpr std::uint32_t kLastDelayMs = 1500;
constexpr int kSampleFactor = 10;
constexpr std::size_t kPaletteSize = 256;
constexpr std::size_t kWriteBuffer = 8192;
constexpr std::uint64_t kDecodeLimit = 512ull << 20;

std::string gif_failed(const std::string& detail) { return "The GIF couldn't be written: " + detail; }

std::string gif_error_text(int code) {
  // giflib returns null for a code it has no text for.
  const char* text = GifErrorString(code);
  return text ? text : "error " + std::to_string(code);
}

// The GIF's bytes gathered into writes of 8192 bytes of the file being made.
struct GifOutput {
  AtomicFile& file;
  std::vector<std::uint8_t> buffer;
  // The first write failure is kept here because giflib learns only that too few bytes were taken.
  // Once it is set, write and flush refuse further work.
  std::optional<WriteFailure> failure;

  bool write(const std::uint8_t* bytes, std::size_t length) {
    if (failure) return false;
    while (length > 0) {
      // The buffer is never full at this point, because flush empties it even when the write
      // fails, so each turn takes at least one byte. With 8000 bytes held and 500 arriving, 192
      // fill the buffer and cause a flush, and 308 are left for the next turn.
      const std::size_t take = std::min(length, kWriteBuffer - buffer.size());
      buffer.insert(buffer.end(), bytes, bytes + take);
      bytes += take;
      length -= take;
      if (buffer.size() == kWriteBuffer && !flush()) return false;
    }
    return true;
  }
  bool flush() {
    if (failure) return false;
    if (buffer.empty()) return true;
    auto written = file.write(std::span<const std::uint8_t>(buffer));
    buffer.clear();
    if (!written) failure = written.error();
    return !failure;
  }

  // The callback giflib writes through; UserData is the pointer given to EGifOpen. Returning 0 in
  // place of the length makes the encoder report a write error.
  static int put(GifFileType* gif, const GifByteType* bytes, int length) {
    auto* out = static_cast<GifOutput*>(gif->UserData);
    return out->write(bytes, static_cast<std::size_t>(length)) ? length : 0;
  }
};

// An open encoder; closing it writes the trailer.
struct GifCloser {
  // In burst_gif_task this runs only when the function is left early, so the close result is
  // ignored in favour of the failure already on its way. Closing still writes through GifOutput,
  // which must therefore outlive the handle.
  void operator()(GifFileType* gif) const {
    int ignored = 0;
    EGifCloseFile(gif, &ignored);
  }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Removes the finished temporary file unless the GIF reached its own name.
class TempFileGuard {
 public:
  explicit TempFileGuard(fs::path path) : m_path(std::move(path)) {}
  ~TempFileGuard() {
    if (m_disarmed) return;
    std::error_code ignored;
    fs::remove(m_path, ignored);
  }
  TempFileGuard(const TempFileGuard&) = delete;
  TempFileGuard& operator=(const TempFileGuard&) = delete;
  void disarm() { m_disarmed = true; }

 private:
  fs::path m_path;
  bool m_disarmed = false;
};

// Width and height from a PNG file's header; nothing when it is not there or not a PNG.
std::optional<std::pair<std::uint32_t, std::uint32_t>> png_size(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 24> head{};
  // 24 bytes reach just past the size: 8 of signature, 4 of chunk length, 4 of chunk type, then
  // the width at 16 and the height at 20. A shorter file fails the read.
  if (!in.read(reinterpret_cast<char*>(head.data()), head.size())) return std::nullopt;
  static constexpr std::array<unsigned char, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (!std::equal(kSignature.begin(), kSignature.end(), head.begin())) return std::nullopt;
  // PNG stores numbers with the high byte first: 00 00 07 80 is 1920.
  const auto be32 = [&](std::size_t at) {
    return std::uint32_t{head[at]} << 24 | std::uint32_t{head[at + 1]} << 16 |
           std::uint32_t{head[at + 2]} << 8 | head[at + 3];
  };
  return std::pair{be32(16), be32(20)};
}

// The frame as the GIF shows it: decoded, at most 800 pixels on a side.
Result<RgbaImage> gif_frame(const fs::path& path) {
  auto bytes = read_whole_file(path);
  if (!bytes) return fail(kFramesGone);
  auto image = capture::decode_png(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()), kDecodeLimit);
  if (!image || image->width == 0 || image->height == 0) return fail(kFramesGone);
  const auto [width, height] = gif_frame_size(image->width, image->height);
  // A frame already within the limit is moved out unchanged, with no resampling.
  if (width == image->width && height == image->height) return std::move(*image);
  return capture::resize_triangle(*image, width, height);
}

// One frame with its own palette at (0, 0); the failure is the encoder's text.
std::optional<std::string> put_frame(GifFileType* gif, const RgbaImage& frame,
                                     std::uint32_t delay_ms) {
  // The palette is learnt from this frame's pixels alone, so each frame has to carry its own
  // colour map.
  const capture::NeuQuant quantiser(kSampleFactor, kPaletteSize, frame.pixels);
  // Entries the quantiser does not fill stay black; the map is always made with the full 256.
  std::array<GifColorType, kPaletteSize> colours{};
  for (std::size_t i = 0; i < quantiser.size() && i < kPaletteSize; ++i)
    colours[i] = GifColorType{quantiser.colour(i).r, quantiser.colour(i).g, quantiser.colour(i).b};
  std::unique_ptr<ColorMapObject, void (*)(ColorMapObject*)> map(
      GifMakeMapObject(static_cast<int>(kPaletteSize), colours.data()), GifFreeMapObject);
  if (!map) return gif_error_text(E_GIF_ERR_NOT_ENOUGH_MEM);

  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSAL_UNSPECIFIED;
  control.UserInputFlag = false;
  // GIF counts time in hundredths of a second, so 50 ms becomes 5, and 333 ms becomes 33 with the
  // remaining 3 ms dropped.
  control.DelayTime = static_cast<int>(delay_ms / 10);
  control.TransparentColor = NO_TRANSPARENT_COLOR;
  GifByteType extension[4];
  const std::size_t length = EGifGCBToExtension(&control, extension);
  // The graphics control block applies to the image that follows it, so it has to be written
  // before the image descriptor.
  if (EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension) ==
          GIF_ERROR ||
      EGifPutImageDesc(gif, 0, 0, static_cast<int>(frame.width), static_cast<int>(frame.height),
                       false, map.get()) == GIF_ERROR)
    return gif_error_text(gif->Error);

  std::vector<GifPixelType> row(frame.width);
  for (std::uint32_t y = 0; y < frame.height; ++y) {
    // Widening y first keeps the byte offset, at four bytes a pixel, from overflowing 32 bits.
    const std::uint8_t* px = frame.pixels.data() + std::size_t{y} * frame.width * 4;
    for (std::uint32_t x = 0; x < frame.width; ++x, px += 4)
      row[x] = static_cast<GifPixelType>(quantiser.index_of(px));
    if (EGifPutLine(gif, row.data(), static_cast<int>(frame.width)) == GIF_ERROR)
      return gif_error_text(gif->Error);
  }
  return std::nullopt;
}

// The Netscape looping extension: repeat forever (count 0).
bool put_loop_forever(GifFileType* gif) {
  static const GifByteType kName[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
  // The first byte is the sub-block's id, and the other two are the repeat count, low byte first.
  static const GifByteType kLoop[] = {1, 0, 0};
  return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) != GIF_ERROR &&
         EGifPutExtensionBlock(gif, sizeof kName, kName) != GIF_ERROR &&
         EGifPutExtensionBlock(gif, sizeof kLoop, kLoop) != GIF_ERROR &&
         EGifPutExtensionTrailer(gif) != GIF_ERROR;
}

}  // namespace

std::vector<std::uint32_t> gif_delays_ms(std::span<const std::uint64_t> times) {
  std::vector<std::uint32_t> delays;
  delays.reserve(times.size());
  // Comparing i + 1 with the size avoids size() − 1, which would wrap for an empty list.
  for (std::size_t i = 0; i + 1 < times.size(); ++i) {
    // A time that does not rise counts as a gap of 0 and so gets the shortest delay. Times 0, 30,
    // 400 and 5000 give delays 50, 370, 2000 and 1500.
    const std::uint64_t gap = times[i + 1] > times[i] ? times[i + 1] - times[i] : 0;
    delays.push_back(static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(gap, kShortestDelayMs, kLongestDelayMs)));
  }
  if (!times.empty()) delays.push_back(kLastDelayMs);
  return delays;
}

std::pair<std::uint32_t, std::uint32_t> gif_frame_size(std::uint32_t width, std::uint32_t height) {
  if (width <= kGifLargestSide && height <= kGifLargestSide) return {width, height};
  // One factor for both sides keeps the proportions: with a limit of 800, 1920 × 1080 becomes 800
  // × 450. In a 4000 × 2 strip the short side would round to 0, so it is raised to 1.
  const double factor = double(kGifLargestSide) / std::max(width, height);
  const auto side = [factor](std::uint32_t v) {
    return std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(v * factor)));
  };
  return {side(width), side(height)};
}

std::string gif_temporary_name(const std::string& burst_name) {
  // The process id keeps two running processes apart, and the counter keeps calls within one
  // process apart, even for the same burst.
  static std::atomic<std::uint64_t> counter{0};
  return "." + burst_name + "." + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".gif.part";
}

Result<fs::path> burst_gif_task(const BurstSnapshot& snapshot, std::vector<std::size_t> indices,
                                const fs::path& save_folder) {
  // An empty selection stands for the whole burst.
  if (indices.empty())
    for (std::size_t i = 0; i < snapshot.frames.size(); ++i) indices.push_back(i);
  std::sort(indices.begin(), indices.end());
  // unique removes only neighbouring duplicates, so the sort has to come first: 5, 2, 5 becomes 2,
  // 5.
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  std::vector<std::uint64_t> times;
  for (std::size_t index : indices) {
    if (index >= snapshot.frames.size()) return fail(kFrameMissing);
    // Only chosen frames count for the delays, so a skipped frame lengthens the one before it:
    // from frames at 0, 100 and 200 ms, choosing the first and third gives a first delay of 200.
    times.push_back(snapshot.frames[index].ms);
  }
  const std::vector<std::uint32_t> delays = gif_delays_ms(times);

  std::error_code made;
  // A folder that already exists is not an error here.
  fs::create_directories(save_folder, made);
  if (made) return fail(cannot_save_in(save_folder, errno_text(made.value())));

  // The logical screen holds the largest frame; every frame is placed at its top-left corner.
  std::uint32_t screen_width = 1, screen_height = 1;
  // The screen size is written before the first frame, so it is found from the headers in a pass
  // of its own, without decoding pixels.
  for (std::size_t index : indices) {
    const auto size = png_size(snapshot.frames[index].path);
    if (!size) return fail(kFramesGone);
    const auto [width, height] = gif_frame_size(size->first, size->second);
    screen_width = std::max(screen_width, width);
    screen_height = std::max(screen_height, height);
  }

  const std::string name = burst_folder_name(snapshot.started);
  const fs::path temporary = save_folder / gif_temporary_name(name);
  // The bytes go to a hidden file first: the temporary name only ever holds a whole GIF.
  auto file = AtomicFile::in_folder(save_folder);
  if (!file) return fail(cannot_save(file.error().text()));
  GifOutput out{*file, {}, std::nullopt};
  out.buffer.reserve(kWriteBuffer);
  {
    int error = 0;
    GifHandle gif(EGifOpen(&out, &GifOutput::put, &error));
    if (!gif) return fail(gif_failed(gif_error_text(error)));
    // Looping and delays are GIF89a extensions, and the version must be set before the screen
    // descriptor writes the file's header.
    EGifSetGifVersion(gif.get(), true);
    // No global colour map is given, since put_frame supplies one for each frame.
    if (EGifPutScreenDesc(gif.get(), static_cast<int>(screen_width),
                          static_cast<int>(screen_height), 8, 0, nullptr) == GIF_ERROR ||
        !put_loop_forever(gif.get()))
      return fail(gif_failed(gif_error_text(gif->Error)));
    for (std::size_t i = 0; i < indices.size(); ++i) {
      auto frame = gif_frame(snapshot.frames[indices[i]].path);
      if (!frame) return fail(std::move(frame.error()));
      if (auto failure = put_frame(gif.get(), *frame, delays[i])) return fail(gif_failed(*failure));
    }
    int closed = 0;
    // release keeps GifCloser from closing the encoder a second time. The result is checked
    // because closing writes the trailer; a stored write failure explains the error better than
    // giflib's code does.
    if (EGifCloseFile(gif.release(), &closed) == GIF_ERROR)
      return fail(out.failure ? cannot_save(out.failure->text()) : gif_failed(gif_error_text(closed)));
  }
  // The tail of the file, up to 8191 bytes with the trailer among them, can still be in the
  // buffer.
  if (!out.flush()) return fail(cannot_save(out.failure->text()));
  if (auto placed = file->commit_new(temporary); !placed) return fail(cannot_save(placed.error().text()));

  // The guard is made only after the commit, when this call has put a file under the temporary
  // name. If the move fails, that file is removed.
  TempFileGuard guard(temporary);
  auto final_path = capture::move_into_folder(temporary, save_folder, name, "gif");
  if (!final_path) return fail(cannot_save(final_path.error().text));
  guard.disarm();
  return std::move(*final_path);
}

Result<SavedTo> burst_save_gif(shell::App& app, Bursting& bursting,
                               const std::vector<std::size_t>& indices) {
  const auto began = std::chrono::steady_clock::now();
  auto save_folder = settings::save_folder(app);
  if (!save_folder) return fail(std::move(save_folder.error()));
  auto snapshot = burst_snapshot(bursting);
  if (!snapshot) return fail(std::move(snapshot.error()));
  auto saved = shell::run_blocking<Result<fs::path>>(
      app, "burst_gif_task", [snapshot = std::move(*snapshot), indices, folder = *save_folder] {
        return burst_gif_task(snapshot, indices, folder);
      });
  // Two results are nested: the outer one tells whether the blocking call went through, the inner
  // one whether the GIF was made.
  if (!saved) return fail(std::move(saved.error()));
  if (!*saved) return fail(std::move(saved->error()));
  const fs::path& gif = **saved;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - began)
                      .count();
  log::info("tessarune_lib", "saved burst GIF {} in {} ms", gif.string(), ms);
  if (gif.has_parent_path()) remember_burst_save(bursting, gif.parent_path());
  return saved_to(gif, gif.parent_path());
}

}  // namespace tr::editor::burst
