// The second thread of a burst: writes every kept frame as "{:03}.png" into the frames folder,
// with a small PNG of it kept in memory, so that grabbing keeps its pace. The capture thread
// hands frames over through a channel of 12 places and waits while it is full. A frame that
// cannot be written is left out and the first failure's text is kept; nothing else fails.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/rgba_image.h"
#include "editor/bursting.h"

namespace tr::editor::burst {

// One kept frame on its way to the writer.
struct FrameMessage {
  RgbaImage image;
  std::uint64_t index = 0;  // 0-based number of the frame in the burst
  std::uint64_t ms = 0;     // since capturing began
};

inline constexpr std::size_t kFrameChannelPlaces = 12;
inline constexpr std::uint32_t kThumbnailWidth = 360;

// A bounded channel from one sender to one receiver. Any thread.
class FrameChannel {
 public:
  explicit FrameChannel(std::size_t places = kFrameChannelPlaces) : m_places(places) {}

  // Queues the frame, waiting while every place is taken; false (the frame dropped) once the
  // receiver has gone.
  bool send(FrameMessage message);
  // The sender is done: the receiver gets what is queued, then nothing.
  void close();
  // The next frame, waiting for one; nothing once the channel is closed and empty.
  std::optional<FrameMessage> receive();
  // The receiver is gone: waiting and later sends fail.
  void stop_receiving();
  std::size_t queued() const;

 private:
  const std::size_t m_places;
  mutable std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<FrameMessage> m_queue;
  bool m_closed = false;
  bool m_receiving = true;
};

// What the writer answers at the end: the written frames in arrival order, and the first
// failure's text.
struct WrittenFrames {
  std::vector<BurstFrame> frames;
  std::optional<std::string> first_failure;
};

// "001.png" for index 0, ... "300.png" for index 299: index + 1, at least three digits.
std::string frame_file_name(std::uint64_t index);

// A thumbnail's size: the frame's own up to 360 wide, else 360 × max(1, height × 360 / width).
std::pair<std::uint32_t, std::uint32_t> thumbnail_size(std::uint32_t width, std::uint32_t height);

// The thumbnail as PNG (area averaged, fast compression); empty when it cannot be encoded.
std::vector<std::uint8_t> frame_thumbnail(const RgbaImage& frame);

// Writes the frame as a PNG (fast compression) at `path`, replacing a file there. Answers the
// failure's text: the file system's, or the encoder's.
std::optional<std::string> write_frame_file(const RgbaImage& frame,
                                            const std::filesystem::path& path);

// Receives until the channel is closed and empty, writing each frame into `folder`; then stops
// receiving and answers what it wrote.
WrittenFrames run_frame_writer(FrameChannel& channel, const std::filesystem::path& folder);

// The writer thread with its channel. Sends come from one thread (the capture thread).
class FrameWriter {
 public:
  explicit FrameWriter(std::filesystem::path folder, std::size_t places = kFrameChannelPlaces);
  ~FrameWriter();  // closes the channel and waits for the thread
  FrameWriter(const FrameWriter&) = delete;
  FrameWriter& operator=(const FrameWriter&) = delete;

  // See FrameChannel::send.
  bool send(FrameMessage message) { return m_channel.send(std::move(message)); }
  // Closes the channel, waits until every queued frame is written and answers the result. Once.
  WrittenFrames finish();

 private:
  FrameChannel m_channel;
  WrittenFrames m_result;
  std::thread m_thread;
};

}  // namespace tr::editor::burst
