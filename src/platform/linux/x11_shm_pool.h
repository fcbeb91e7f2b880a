// One XCB connection shared by every grab, and the MIT-SHM segments the server writes pictures
// into, kept attached between grabs. A segment is also the frozen frame itself: the frame holds
// the lease, and the segment comes back when the frame's last copy goes. A fresh segment costs a
// page fault per page on both sides (about 60 ms for a 3840x2160 picture); a warm one lets the
// server's copy run at memory speed. The pool keeps one idle segment per display size plus one
// (base/frame_pool.h), and starts over when the connection fails or DISPLAY changes.
// Any thread: XCB connections are thread-safe, and each segment is leased to one holder at a time.
#pragma once

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace tr::platform {

// A connection to the X server and the screen it was opened for.
class XcbLink {
 public:
  XcbLink(xcb_connection_t* connection, int screen, std::string display_name);
  XcbLink(const XcbLink&) = delete;
  XcbLink& operator=(const XcbLink&) = delete;
  ~XcbLink();
  xcb_connection_t* get() const { return m_connection; }
  int screen() const { return m_screen; }
  const std::string& display_name() const { return m_display_name; }
  bool broken() const { return xcb_connection_has_error(m_connection) != 0; }
  // Set once the server has refused a segment: later grabs go without shared memory at once.
  std::atomic<bool> shm_refused{false};

 private:
  xcb_connection_t* m_connection;
  int m_screen;
  std::string m_display_name;
};

// A System V segment attached read-write by us (the pointer is drawn into the picture) and by
// the server.
class ShmSegment {
 public:
  // Makes and attaches a segment of `size` bytes; none when the server cannot use it (no
  // MIT-SHM, a remote server, another IPC namespace).
  static std::unique_ptr<ShmSegment> attach(std::shared_ptr<XcbLink> link, std::size_t size);
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;
  ~ShmSegment();
  xcb_shm_seg_t id() const { return m_seg; }
  std::uint8_t* data() const { return m_data; }
  std::size_t size() const { return m_size; }
  const std::shared_ptr<XcbLink>& link() const { return m_link; }

 private:
  ShmSegment() = default;
  std::shared_ptr<XcbLink> m_link;
  xcb_shm_seg_t m_seg = 0;
  std::uint8_t* m_data = nullptr;
  std::size_t m_size = 0;
  bool m_server_attached = false;
};

// A segment lent to one grab (and then to the frame made of it); it goes back to the pool when
// the lease ends.
class ShmLease {
 public:
  explicit ShmLease(std::unique_ptr<ShmSegment> segment) : m_segment(std::move(segment)) {}
  ShmLease(ShmLease&&) noexcept = default;
  ShmLease& operator=(ShmLease&&) noexcept = default;
  ~ShmLease();
  const ShmSegment& operator*() const { return *m_segment; }
  const ShmSegment* operator->() const { return m_segment.get(); }
  // Drops the segment instead of returning it (after a failed grab).
  void discard() { m_segment.reset(); }

 private:
  std::unique_ptr<ShmSegment> m_segment;
};

// The shared connection to the server named by DISPLAY, opened when there is none yet, the
// last one failed, or DISPLAY changed.
Result<std::shared_ptr<XcbLink>> shared_xcb_link();

// A warm segment of exactly `size` bytes on this link, or a new one; none when the server
// cannot use shared memory.
std::optional<ShmLease> lease_shm_segment(const std::shared_ptr<XcbLink>& link, std::size_t size);

// The sizes in bytes of the displays' pictures now: idle segments of other sizes beyond one are
// let go of.
void keep_shm_segment_sizes(std::vector<std::size_t> sizes);

}  // namespace tr::platform
