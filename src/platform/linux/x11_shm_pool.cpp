/*
 * Shares one XCB connection across the process and keeps idle shared memory segments attached
 * through it. A grab gets the connection from shared_xcb_link, then a segment from
 * lease_shm_segment, which reuses an idle one or attaches a new one; the end of the lease puts it
 * back if its connection is still the current one. One mutex guards the connection and the idle
 * segments, and new segments are attached outside it.
 */
#include "platform/linux/x11_shm_pool.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>

#include <cstdlib>
#include <mutex>

#include "base/frame_pool.h"

namespace tr::platform {

namespace {

struct Pool {
  std::mutex mutex;
  std::shared_ptr<XcbLink> link;
  IdleBuffers<ShmSegment> idle;  // all of `link`
};

Pool& pool() {
  static Pool* instance = new Pool;  // never destroyed: grabs may run while the process exits
  return *instance;
}

std::string current_display_name() {
  const char* name = std::getenv("DISPLAY");
  return name ? name : "";
}

}  // namespace

XcbLink::XcbLink(xcb_connection_t* connection, int screen, std::string display_name)
    : m_connection(connection), m_screen(screen), m_display_name(std::move(display_name)) {}

// Segments hold a reference to their link, so the connection closes after the last of them has
// detached.
XcbLink::~XcbLink() { xcb_disconnect(m_connection); }

std::unique_ptr<ShmSegment> ShmSegment::attach(std::shared_ptr<XcbLink> link, std::size_t size) {
  xcb_connection_t* c = link->get();
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (!ext || !ext->present || size == 0) return nullptr;
  const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
  if (shmid < 0) return nullptr;
  std::unique_ptr<ShmSegment> segment(new ShmSegment);
  void* addr = shmat(shmid, nullptr, 0);
  if (addr == reinterpret_cast<void*>(-1)) {
    // Nothing else would remove the id: a System V segment outlives the process unless it is
    // marked for removal.
    shmctl(shmid, IPC_RMID, nullptr);
    return nullptr;
  }
  segment->m_link = std::move(link);
  segment->m_data = static_cast<std::uint8_t*>(addr);
  segment->m_size = size;
  segment->m_seg = xcb_generate_id(c);
  // Waits for the server's answer, so that the id can be marked for removal straight after; from
  // then on even a crash leaves no segment behind.
  xcb_generic_error_t* error =
      xcb_request_check(c, xcb_shm_attach_checked(c, segment->m_seg, static_cast<std::uint32_t>(shmid), 0));
  // Both sides have attached (or the server refused): the segment goes once both detach.
  shmctl(shmid, IPC_RMID, nullptr);
  if (error) {
    std::free(error);
    return nullptr;
  }
  segment->m_server_attached = true;
  return segment;
}

ShmSegment::~ShmSegment() {
  if (m_server_attached && !m_link->broken()) {
    xcb_shm_detach(m_link->get(), m_seg);
    // XCB buffers requests, and no later one may come to carry the detach along.
    xcb_flush(m_link->get());
  }
  if (m_data) shmdt(m_data);
}

ShmLease::~ShmLease() {
  if (!m_segment) return;
  Pool& p = pool();
  std::vector<std::unique_ptr<ShmSegment>> dropped;  // detached once the lock is let go
  // Declared after `dropped`, so the mutex is released before the segments in it are destroyed.
  std::lock_guard lock(p.mutex);
  if (m_segment->link() != p.link || m_segment->link()->broken()) {  // an old connection's
    dropped.push_back(std::move(m_segment));
    return;
  }
  dropped = p.idle.put(std::move(m_segment));
}

Result<std::shared_ptr<XcbLink>> shared_xcb_link() {
  Pool& p = pool();
  const std::string name = current_display_name();
  std::lock_guard lock(p.mutex);
  // A changed DISPLAY also calls for a new connection, even if the old one still works.
  if (p.link && !p.link->broken() && p.link->display_name() == name) return p.link;
  auto old = p.idle.clear();
  // Reset before connecting, so a failed attempt leaves no link and the next call tries again.
  // Grabs under way keep the old one alive through their own references.
  p.link.reset();
  int screen = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen);
  // xcb_connect returns an object even on failure, and that too has to be disconnected.
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return fail("the X display " + (name.empty() ? std::string("(DISPLAY is not set)") : name) +
                " could not be opened");
  }
  p.link = std::make_shared<XcbLink>(c, screen, name);
  return p.link;
}

std::optional<ShmLease> lease_shm_segment(const std::shared_ptr<XcbLink>& link, std::size_t size) {
  {
    Pool& p = pool();
    std::lock_guard lock(p.mutex);
    // Idle segments belong to the pool's current link; a caller holding an older one must attach
    // its own.
    if (link == p.link) {
      if (auto found = p.idle.take(size)) return ShmLease(std::move(found));
    }
  }
  if (link->shm_refused) return std::nullopt;
  auto segment = ShmSegment::attach(link, size);
  if (!segment) {
    // One failure, whatever its cause, ends further attempts on this link; segments already idle
    // can still be leased, as they are looked for first.
    link->shm_refused = true;
    return std::nullopt;
  }
  return ShmLease(std::move(segment));
}

void keep_shm_segment_sizes(std::vector<std::size_t> sizes) {
  Pool& p = pool();
  std::vector<std::unique_ptr<ShmSegment>> dropped;
  std::lock_guard lock(p.mutex);
  dropped = p.idle.keep_sizes(std::move(sizes));
}

}  // namespace tr::platform
