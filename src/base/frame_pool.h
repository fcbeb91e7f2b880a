// Buffers for screen frames, reused from one capture to the next. A fresh buffer costs a page
// fault per page the first time it is written (about as long again as the grab itself); a
// buffer that came back from the last capture is warm. Few are kept: one idle buffer for each
// display of that size, plus one of any size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "base/screen_frame.h"

namespace tr {

// The idle buffers of a pool, matched by their size in bytes (`Buffer::size()`). Not locked:
// the pool that holds it is. What no longer fits is handed back to the caller, to be let go of
// once its lock is released.
template <class Buffer>
class IdleBuffers {
 public:
  using Owned = std::unique_ptr<Buffer>;

  // An idle buffer of exactly `size` bytes, out of the pool; null when there is none.
  Owned take(std::size_t size) {
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
      if ((*it)->size() != size) continue;
      Owned found = std::move(*it);
      m_idle.erase(std::next(it).base());
      return found;
    }
    return nullptr;
  }

  // Keeps a buffer that came back, as the most recent one.
  std::vector<Owned> put(Owned buffer) {
    m_idle.push_back(std::move(buffer));
    return trim();
  }

  // The sizes in bytes of the displays' pictures, one entry per display: for each display one
  // buffer is kept from now on.
  std::vector<Owned> keep_sizes(std::vector<std::size_t> sizes) {
    m_sizes = std::move(sizes);
    return trim();
  }

  std::vector<Owned> clear() {
    std::vector<Owned> out;
    for (auto& b : m_idle) out.push_back(std::move(b));
    m_idle.clear();
    return out;
  }

  std::size_t count() const { return m_idle.size(); }

 private:
  std::size_t displays_of_size(std::size_t size) const {
    return static_cast<std::size_t>(std::count(m_sizes.begin(), m_sizes.end(), size));
  }

  // Newest first, a buffer stays while fewer of its size stay than there are displays of that
  // size; one more of any size stays besides. The rest goes.
  std::vector<Owned> trim() {
    std::vector<Owned> dropped;
    std::vector<std::size_t> kept;
    bool spare_used = false;
    for (auto it = m_idle.rbegin(); it != m_idle.rend(); ++it) {
      const std::size_t size = (*it)->size();
      const auto same = static_cast<std::size_t>(std::count(kept.begin(), kept.end(), size));
      if (same < displays_of_size(size) || !spare_used) {
        if (same >= displays_of_size(size)) spare_used = true;
        kept.push_back(size);
      } else {
        dropped.push_back(std::move(*it));
      }
    }
    std::erase_if(m_idle, [](const Owned& b) { return !b; });
    return dropped;
  }

  std::vector<std::size_t> m_sizes;
  std::deque<Owned> m_idle;  // most recently returned last
};

// Frames in memory of the process, rows without gaps. Any thread.
class FramePool {
 public:
  FramePool();

  // A frame of width × height in an idle buffer of the same size in bytes, else a new one. The
  // pixels are not cleared. The buffer comes back when the frame's last copy goes (and is let
  // go of then if the pool is gone).
  ScreenFrame lease(std::uint32_t width, std::uint32_t height);

  // The sizes of the displays now, as width × height pairs, one a display; idle buffers beyond
  // one per display of their size, plus one, are let go of.
  void keep_sizes(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& sizes);

  std::size_t idle_count() const;

 private:
  struct Buffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t length = 0;
    std::size_t size() const { return length; }
  };
  struct Shared {
    mutable std::mutex mutex;
    IdleBuffers<Buffer> idle;
  };
  std::shared_ptr<Shared> m_shared;
};

}  // namespace tr
