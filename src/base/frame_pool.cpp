/*
 * Hands out screen frames whose buffers find their own way back: the frame's shared owner carries
 * a deleter that puts the buffer on the idle list. List and lock sit in one shared block that the
 * deleter holds weakly, so a frame may outlive the pool.
 */
#include "base/frame_pool.h"

#include <algorithm>

namespace tr {

FramePool::FramePool() : m_shared(std::make_shared<Shared>()) {}

ScreenFrame FramePool::lease(std::uint32_t width, std::uint32_t height) {
  const std::size_t stride = std::size_t{width} * 4u;
  // 1920 × 1080 needs 7680 × 1080 = 8294400 bytes; an empty frame still gets one byte.
  const std::size_t size = std::max<std::size_t>(stride * height, 1);
  std::unique_ptr<Buffer> buffer;
  {
    std::lock_guard lock(m_shared->mutex);
    buffer = m_shared->idle.take(size);
  }
  if (!buffer) {
    buffer = std::make_unique<Buffer>();
    buffer->bytes.reset(new std::uint8_t[size]);  // left uncleared: the grab writes every byte
    buffer->length = size;
  }
  std::uint8_t* data = buffer->bytes.get();
  std::shared_ptr<void> owner(buffer.release(), [home = std::weak_ptr<Shared>(m_shared)](Buffer* b) {
    std::unique_ptr<Buffer> back(b);
    auto shared = home.lock();
    if (!shared) return;
    // Declared before the lock and so destroyed after it: surplus buffers are freed with the mutex
    // already released.
    std::vector<std::unique_ptr<Buffer>> dropped;
    std::lock_guard lock(shared->mutex);
    dropped = shared->idle.put(std::move(back));
  });
  return ScreenFrame(width, height, stride, data, std::move(owner));
}

void FramePool::keep_sizes(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes) {
  std::vector<std::size_t> bytes;
  for (const auto& [w, h] : sizes) bytes.push_back(std::max<std::size_t>(std::size_t{w} * h * 4u, 1));
  std::vector<std::unique_ptr<Buffer>> dropped;
  std::lock_guard lock(m_shared->mutex);
  dropped = m_shared->idle.keep_sizes(std::move(bytes));
}

std::size_t FramePool::idle_count() const {
  std::lock_guard lock(m_shared->mutex);
  return m_shared->idle.count();
}

}  // namespace tr
