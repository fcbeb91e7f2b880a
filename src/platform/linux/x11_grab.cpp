// Screen pictures through MIT-SHM: the server writes the picture straight into a segment we
// share with it (kept warm between grabs, x11_shm_pool.h). On a server whose pixels are 32-bit
// BGRX (nearly all of them) that segment is the frame: nothing is copied or converted. Other
// layouts are converted once into a pooled frame. Without the extension (a remote server, a
// segment the server cannot map) the picture comes in the reply of a plain GetImage. XCB hands
// every error back to the request that caused it, so grabs on several threads at once never
// touch the process's X error handler.
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>

#include "base/frame_pool.h"
#include "base/text.h"
#include "platform/linux/x11_pixels.h"
#include "platform/linux/x11_shm_pool.h"
#include "platform/screen.h"

namespace tr::platform {

namespace {

using Clock = std::chrono::steady_clock;

// XCB allocates replies and errors with malloc, so they must go back through free, not delete.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <class T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// What describe_screen learns from the connection's setup data: the window to read from and how
// its pixels and rows are laid out.
struct Screen {
  xcb_window_t root = 0;
  PixelFormat format;
  // In bits, not bytes: a row is filled up to a multiple of this.
  std::uint32_t scanline_pad = 32;
};

// Reads the setup data XCB received when it connected. Both halves of the answer must be found:
// the size of a pixel comes from the pixmap format, the colour masks from the visual.
Result<Screen> describe_screen(xcb_connection_t* c, int screen_number) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  auto roots = xcb_setup_roots_iterator(setup);
  // Stops when the list runs out, so a number past the end falls into the error below instead of
  // reading beyond the roots.
  for (int i = 0; i < screen_number && roots.rem; ++i) xcb_screen_next(&roots);
  if (!roots.rem) return fail(format("the X server has no screen {}", screen_number));
  const xcb_screen_t* screen = roots.data;

  Screen out;
  out.root = screen->root;
  out.format.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
  bool have_format = false, have_visual = false;
  // Depth counts the bits that carry colour, bits_per_pixel the room a pixel takes: depth 24 is
  // often stored in 32 bits, so the format has to be looked up by depth.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f)) {
    if (f.data->depth != screen->root_depth) continue;
    out.format.bits_per_pixel = f.data->bits_per_pixel;
    out.scanline_pad = f.data->scanline_pad;
    have_format = true;
  }
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem && !have_visual; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->visual_id != screen->root_visual) continue;
      out.format.red_mask = v.data->red_mask;
      out.format.green_mask = v.data->green_mask;
      out.format.blue_mask = v.data->blue_mask;
      // The masks describe a pixel directly just for these two classes. With another class
      // have_visual stays false and the screen is turned down below.
      have_visual = v.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR ||
                    v.data->_class == XCB_VISUAL_CLASS_DIRECT_COLOR;
      break;
    }
  }
  if (!have_format || !have_visual || !pixel_format_supported(out.format))
    return fail(format("the screen's pixel format (depth {}) is not supported",
                       static_cast<int>(screen->root_depth)));
  return out;
}

// Bytes from one row to the next, padding included. A row of 1366 pixels at 24 bits is 32784 bits;
// with a pad of 32 it is rounded up to 32800 bits, so 4100 bytes instead of 4098. Segment sizes
// and the reading of pictures both rest on this figure.
std::size_t row_stride(const Screen& s, std::uint32_t width) {
  const std::size_t bits = static_cast<std::size_t>(width) * s.format.bits_per_pixel;
  // A pad of zero would divide by zero in the next line.
  const std::size_t pad = s.scanline_pad ? s.scanline_pad : 32;
  return (bits + pad - 1) / pad * pad / 8;
}

std::string refused(const ScreenRect& rect, const xcb_generic_error_t& error) {
  return format("the X server refused to read {}x{} at {},{} (X error {})", rect.width, rect.height,
                rect.x, rect.y, static_cast<int>(error.error_code));
}

std::uint64_t whole_ms(Clock::duration d) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

// Frames of servers whose pictures are not frames as they stand, and of grabs without shared
// memory.
FramePool& converted_frames() {
  static FramePool* pool = new FramePool;  // never destroyed: grabs may run while the process exits
  return *pool;
}

// Writes the picture into a leased frame of its own, so the caller may let go of the reply or the
// segment as soon as this returns. `took` was measured before the conversion and does not include
// it.
Grab converted(const std::uint8_t* pixels, std::size_t stride, const Screen& s, const ScreenRect& rect,
               Clock::duration took) {
  Grab grab;
  grab.capture_ms = whole_ms(took);
  grab.image = converted_frames().lease(rect.width, rect.height);
  native_to_bgrx(pixels, stride, rect.width, rect.height, s.format, grab.image.data(),
                 grab.image.stride());
  return grab;
}

// Takes the lease by value: it ends with this call if the grab fails or the picture is converted,
// and otherwise lives on inside the frame.
Result<Grab> grab_shared(xcb_connection_t* c, const Screen& s, const ScreenRect& rect, ShmLease lease) {
  const auto start = Clock::now();
  xcb_generic_error_t* raw_error = nullptr;
  // Sends the request and waits for its answer. The reply carries no pixels; once it is here the
  // server has finished writing the segment, so the data must not be read earlier.
  XcbPtr<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(
      c,
      xcb_shm_get_image(c, s.root, static_cast<std::int16_t>(rect.x), static_cast<std::int16_t>(rect.y),
                        static_cast<std::uint16_t>(rect.width), static_cast<std::uint16_t>(rect.height),
                        ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, lease->id(), 0),
      &raw_error));
  const auto took = Clock::now() - start;
  XcbPtr<xcb_generic_error_t> error(raw_error);
  // Must come before the returns below, whose clean-up would otherwise offer this segment to the
  // next grab.
  if (error || !reply) lease.discard();
  // Tested before the missing reply, because an error also leaves the reply null and would be
  // reported as a lost connection.
  if (error) return fail(refused(rect, *error));
  if (!reply) return fail("the X connection was lost while reading the screen");
  const std::size_t stride = row_stride(s, rect.width);
  if (!is_frame_layout(s.format)) return converted(lease->data(), stride, s, rect, took);
  // The segment becomes the frame, and goes back to the pool with the frame's last copy.
  std::uint8_t* data = lease->data();
  Grab grab;
  grab.capture_ms = whole_ms(took);
  // `data` was fetched beforehand because the order in which arguments are evaluated is not fixed:
  // the lease could be moved away before its pointer was read.
  grab.image = ScreenFrame(rect.width, rect.height, stride, data,
                           std::make_shared<ShmLease>(std::move(lease)));
  return grab;
}

// The pixels lie inside the reply, which is freed on return, so they are copied into a pooled
// frame even when they already have the frames' layout.
Result<Grab> grab_plain(xcb_connection_t* c, const Screen& s, const ScreenRect& rect) {
  const auto start = Clock::now();
  xcb_generic_error_t* raw_error = nullptr;
  XcbPtr<xcb_get_image_reply_t> reply(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s.root, static_cast<std::int16_t>(rect.x),
                    static_cast<std::int16_t>(rect.y), static_cast<std::uint16_t>(rect.width),
                    static_cast<std::uint16_t>(rect.height), ~0u),
      &raw_error));
  const auto took = Clock::now() - start;
  XcbPtr<xcb_generic_error_t> error(raw_error);
  if (error) return fail(refused(rect, *error));
  if (!reply) return fail("the X connection was lost while reading the screen");
  const std::size_t stride = row_stride(s, rect.width);
  const auto length = static_cast<std::size_t>(xcb_get_image_data_length(reply.get()));
  // The conversion trusts stride and height and checks no bounds, so a short reply must stop here.
  // 1920x1080 at 32 bits needs 7680 * 1080 = 8294400 bytes.
  if (length < stride * rect.height) return fail("the X server sent a picture of the wrong size");
  return converted(xcb_get_image_data(reply.get()), stride, s, rect, took);
}

}  // namespace

Result<Grab> grab_screen(const ScreenRect& rect) {
  if (rect.width == 0 || rect.height == 0) return fail("the area to capture is empty");
  // The protocol carries positions as signed and sizes as unsigned 16-bit numbers. Holding sizes
  // to 32767 and positions to -32768..32767 keeps the casts in both grab functions from changing a
  // value. Whether the area lies within the root window is left to the server, whose refusal comes
  // back as an error.
  constexpr auto kMax = std::numeric_limits<std::int16_t>::max();
  if (rect.width > static_cast<std::uint32_t>(kMax) || rect.height > static_cast<std::uint32_t>(kMax) ||
      rect.x < -kMax - 1 || rect.x > kMax || rect.y < -kMax - 1 || rect.y > kMax)
    return fail(format("the area {}x{} at {},{} is beyond what X can capture", rect.width,
                       rect.height, rect.x, rect.y));

  auto link = shared_xcb_link();
  if (!link) return fail(link.error());
  // A borrowed pointer: `link` must stay in scope while it is used, since it keeps the connection
  // open.
  xcb_connection_t* c = (*link)->get();
  auto screen = describe_screen(c, (*link)->screen());
  if (!screen) return fail(screen.error());
  // Falls through to the plain grab just when no segment could be had. An error from the shared
  // grab itself is returned, not tried again the other way.
  if (auto lease = lease_shm_segment(*link, row_stride(*screen, rect.width) * rect.height))
    return grab_shared(c, *screen, rect, std::move(*lease));
  return grab_plain(c, *screen, rect);
}

void keep_grab_buffers_for(const std::vector<DisplayInfo>& displays) {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
  for (const auto& d : displays) sizes.emplace_back(d.bounds.width, d.bounds.height);
  converted_frames().keep_sizes(sizes);
  auto link = shared_xcb_link();
  if (!link) return;
  auto screen = describe_screen((*link)->get(), (*link)->screen());
  if (!screen) return;
  std::vector<std::size_t> bytes;
  // The same product grab_screen asks a lease for; if the two differed, the sizes kept would not
  // be the sizes wanted.
  for (const auto& [width, height] : sizes) bytes.push_back(row_stride(*screen, width) * height);
  keep_shm_segment_sizes(std::move(bytes));
}

// Sets the sizes to keep first, then grabs every display once, so that the buffers these grabs
// give back are of sizes already on the list. Each picture is dropped at the end of its turn, and
// the first failure ends the run.
Status prepare_screen_grabs() {
  auto displays = list_displays();
  if (!displays) return fail(displays.error());
  keep_grab_buffers_for(*displays);
  for (const auto& display : *displays) {
    auto grab = grab_screen(display.bounds);
    if (!grab) return fail(grab.error());
  }
  return {};
}

}  // namespace tr::platform
