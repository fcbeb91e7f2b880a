/*
 * Takes kept frames off the capture thread and writes them as PNG files on a thread of its own.
 * FrameChannel is a bounded queue between the two: send blocks when it is full, which holds memory
 * down, and receive blocks when it is empty. Closing the channel lets the writer drain what is
 * queued and end; a writer that ends for any reason stops receiving, which frees a blocked sender.
 * FrameWriter owns both, and its finish closes, joins and hands over the results in that order.
 */
#include "editor/burst/frame_writer.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <span>

#include "base/atomic_file.h"
#include "base/log.h"
#include "capture/imaging/area_average.h"
#include "capture/imaging/png_encode.h"

namespace tr::editor::burst {

namespace {

constexpr std::size_t kWriteBuffer = 256 * 1024;

// The encoder's output gathered into large writes of the file.
class BufferedFile {
 public:
  // Reserved once; write never lets the buffer grow past this size, so it isn't reallocated.
  explicit BufferedFile(AtomicFile& file) : m_file(file) { m_buffer.reserve(kWriteBuffer); }

  bool write(std::span<const std::uint8_t> bytes) {
    if (m_failure) return false;
    // With 200 KiB waiting, another 100 KiB would pass 256, so the 200 are written first and the
    // 100 buffered. A piece of 256 KiB or more skips the buffer, which is empty by then, so the
    // bytes stay in order.
    if (m_buffer.size() + bytes.size() > kWriteBuffer && !flush()) return false;
    if (bytes.size() >= kWriteBuffer) return keep(m_file.write(bytes));
    m_buffer.insert(m_buffer.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool flush() {
    if (m_failure) return false;
    if (m_buffer.empty()) return true;
    const bool written = keep(m_file.write(std::span<const std::uint8_t>(m_buffer)));
    m_buffer.clear();
    return written;
  }
  const std::optional<WriteFailure>& failure() const { return m_failure; }

 private:
  // The encoder's callback can only answer true or false, so the reason is kept here for
  // write_frame_file to report. Once set, it blocks further writes.
  bool keep(const tl::expected<void, WriteFailure>& written) {
    if (!written) m_failure = written.error();
    return written.has_value();
  }

  AtomicFile& m_file;
  std::vector<std::uint8_t> m_buffer;
  std::optional<WriteFailure> m_failure;
};

}  // namespace

bool FrameChannel::send(FrameMessage message) {
  std::unique_lock lock(m_mutex);
  // Woken by a free place or by the writer going away; the second case must end the wait, or the
  // capture thread would hang.
  m_changed.wait(lock, [&] { return !m_receiving || m_queue.size() < m_places; });
  if (!m_receiving || m_closed) return false;
  m_queue.push_back(std::move(message));
  // Senders and the receiver wait on the same condition, so all are woken and each checks its own.
  m_changed.notify_all();
  return true;
}

void FrameChannel::close() {
  std::lock_guard lock(m_mutex);
  // The queue is left alone: frames already sent are still received and written.
  m_closed = true;
  m_changed.notify_all();
}

std::optional<FrameMessage> FrameChannel::receive() {
  std::unique_lock lock(m_mutex);
  m_changed.wait(lock, [&] { return !m_queue.empty() || m_closed; });
  // Empty after the wait means closed as well, so this is the end of the stream.
  if (m_queue.empty()) return std::nullopt;
  FrameMessage message = std::move(m_queue.front());
  m_queue.pop_front();
  m_changed.notify_all();
  return message;
}

void FrameChannel::stop_receiving() {
  std::lock_guard lock(m_mutex);
  m_receiving = false;
  // Nobody will take these frames anymore, so their pictures are freed at once.
  m_queue.clear();
  m_changed.notify_all();
}

std::size_t FrameChannel::queued() const {
  std::lock_guard lock(m_mutex);
  return m_queue.size();
}

std::string frame_file_name(std::uint64_t index) {
  char name[32];
  // Index 0 becomes "001.png".
  std::snprintf(name, sizeof name, "%03llu.png", static_cast<unsigned long long>(index + 1));
  return name;
}

std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height) {
  // Narrow frames keep their size; nothing is enlarged. For wider ones the product is made in 64
  // bits, and the height is held at 1 for very flat frames that would round down to 0.
  if (width <= kThumbnailWidth) return {width, height};
  const auto scaled = static_cast<std::uint32_t>(std::uint64_t{height} * kThumbnailWidth / width);
  return {kThumbnailWidth, std::max(1u, scaled)};
}

std::vector<std::uint8_t> frame_thumbnail(const RgbaImage& frame) {
  const auto [width, height] = thumbnail_size(frame.width, frame.height);
  Result<std::vector<std::uint8_t>> png =
      width == frame.width
          ? capture::encode_png(frame, capture::PngCompression::Fastest)
          : capture::encode_png(capture::reduce_area_average(frame, width, height),
                                capture::PngCompression::Fastest);
  // A failed thumbnail is answered as empty bytes and does not cost the frame, whose file is
  // already written.
  if (!png) return {};
  return std::move(*png);
}

std::optional<std::string> write_frame_file(const RgbaImage& frame,
                                            const std::filesystem::path& path) {
  auto file = AtomicFile::replacing(path);
  if (!file) return file.error().text();
  BufferedFile out(*file);
  const Status encoded = capture::write_png(
      frame.pixels, frame.width, frame.height, capture::PngCompression::Fastest,
      [&out](std::span<const std::uint8_t> bytes) { return out.write(bytes); });
  // The encoder finishing leaves the last bytes in the buffer; they must be flushed before the
  // commit or the file would lack its end.
  if (encoded && !out.flush()) return out.failure()->text();
  // When the encoder stopped because a write failed, the write's own reason is more telling than
  // the encoder's.
  if (!encoded) return out.failure() ? out.failure()->text() : encoded.error();
  if (auto committed = file->commit(); !committed) return committed.error().text();
  return std::nullopt;
}

WrittenFrames run_frame_writer(FrameChannel& channel, const std::filesystem::path& folder) {
  // However this ends, the capture thread must not wait on a writer that is gone.
  struct StopReceiving {
    FrameChannel& channel;
    ~StopReceiving() { channel.stop_receiving(); }
  } stop{channel};

  WrittenFrames result;
  try {
    while (std::optional<FrameMessage> message = channel.receive()) {
      const std::filesystem::path path = folder / frame_file_name(message->index);
      if (auto failure = write_frame_file(message->image, path)) {
        // One bad frame doesn't end the burst: it is left out of the list and the next is tried.
        // Only the first failure is kept, as later ones often share its cause.
        if (!result.first_failure) result.first_failure = std::move(*failure);
        continue;
      }
      result.frames.push_back(BurstFrame{path, frame_thumbnail(message->image), message->ms});
    }
  } catch (const std::exception& e) {
    // An exception leaving the thread's function would end the whole program; caught here, the
    // frames written so far are still answered.
    log::error("tessarune_lib::burst", "burst: the frame writer stopped: {}", e.what());
    if (!result.first_failure) result.first_failure = e.what();
  }
  return result;
}

// The thread may run before this constructor returns and uses m_channel and m_result, so both must
// be declared before m_thread. It holds `this`, so the writer must stay where it was built.
FrameWriter::FrameWriter(std::filesystem::path folder, std::size_t places)
    : m_channel(places),
      m_thread([this, folder = std::move(folder)] { m_result = run_frame_writer(m_channel, folder); }) {}

FrameWriter::~FrameWriter() {
  // Without the close, the join would wait forever on a thread blocked in receive. After finish
  // the thread is no longer joinable and this does nothing more.
  m_channel.close();
  if (m_thread.joinable()) m_thread.join();
}

WrittenFrames FrameWriter::finish() {
  m_channel.close();
  if (m_thread.joinable()) m_thread.join();
  // Read only after the join, when the writer thread can no longer be assigning it. The result is
  // moved out, so finish is meant to be called once.
  return std::move(m_result);
}

}  // namespace tr::editor::burst
