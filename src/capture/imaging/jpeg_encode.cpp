// libjpeg reports errors through error_exit, which must not return: it jumps back into
// compress(), a function that owns no C++ object. The output grows a vector in a destination
// manager that catches its own allocation failures.

#include "capture/imaging/jpeg_encode.h"

#include <cstddef>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <string>

#include "capture/imaging/flatten_on_white.h"

namespace tr::capture {

namespace {

// Also sizes the row pointers and the scratch buffer in jpeg_bytes, so one batch always fits both.
constexpr std::uint32_t kRowsPerCall = 16;

// mgr must stay the first member: libjpeg hands back a pointer to it, which on_jpeg_error casts to
// the whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX] = {};
};

// The message is copied out before the jump, so the caller can still read it afterwards. The jump
// target must belong to a function still running, which is why create and compress each set their
// own.
extern "C" void on_jpeg_error(j_common_ptr cinfo) {
  auto* error = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, error->message);
  std::longjmp(error->jump, 1);
}

// Replaces libjpeg's default handler, which would print warnings to stderr.
extern "C" void on_jpeg_message(j_common_ptr, int) {}

// As in JpegError, mgr comes first so that cinfo->dest can be cast back.
struct VectorSink {
  jpeg_destination_mgr mgr;
  std::vector<std::uint8_t>* out = nullptr;
  std::size_t first_size = 0;
};

// An exception must not unwind through libjpeg's C frames, so failure becomes false and the
// callers raise it as a libjpeg error.
bool grow(std::vector<std::uint8_t>& out, std::size_t size) {
  try {
    out.resize(size);
    return true;
  } catch (...) {
    return false;
  }
}

extern "C" void sink_init(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<VectorSink*>(cinfo->dest);
  if (!grow(*sink->out, sink->first_size)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  sink->mgr.next_output_byte = sink->out->data();
  sink->mgr.free_in_buffer = sink->out->size();
}

// Called when the buffer is full, so the whole vector counts as used. Doubling may move the data,
// hence the pointer is taken afresh: 65536 bytes become 131072, with writing resumed at offset
// 65536.
extern "C" boolean sink_empty(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<VectorSink*>(cinfo->dest);
  const std::size_t used = sink->out->size();
  if (!grow(*sink->out, used * 2)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  sink->mgr.next_output_byte = sink->out->data() + used;
  sink->mgr.free_in_buffer = sink->out->size() - used;
  return TRUE;
}

extern "C" void sink_term(j_compress_ptr cinfo) {
  auto* sink = reinterpret_cast<VectorSink*>(cinfo->dest);
  // Cuts off the unwritten tail: 131072 bytes with 31072 free leave 100000.
  sink->out->resize(sink->out->size() - sink->mgr.free_in_buffer);
}

// The calls that may fail; answers false after an error. `rows` and `scratch` belong to the
// caller (room for kRowsPerCall row pointers and flattened rows).
bool compress(jpeg_compress_struct* cinfo, JpegError* error, const RgbaImage& image, int quality,
              JSAMPROW* rows, std::uint8_t* scratch) {
  if (setjmp(error->jump)) return false;
  cinfo->image_width = image.width;
  cinfo->image_height = image.height;
  cinfo->input_components = 4;
  // The fourth byte is ignored in this layout, so opaque rows can be passed without copying. It
  // must be set before jpeg_set_defaults, which reads it.
  cinfo->in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  jpeg_start_compress(cinfo, TRUE);
  const std::size_t stride = static_cast<std::size_t>(image.width) * 4u;
  while (cinfo->next_scanline < cinfo->image_height) {
    const std::uint32_t first = cinfo->next_scanline;
    const std::uint32_t count = std::min(kRowsPerCall, cinfo->image_height - first);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint8_t* row = image.pixels.data() + (first + k) * stride;
      if (row_is_opaque(row, image.width)) {
        rows[k] = const_cast<JSAMPROW>(row);  // only read
      } else {
        flatten_row_rgbx(row, image.width, scratch + k * stride);
        rows[k] = scratch + k * stride;
      }
    }
    jpeg_write_scanlines(cinfo, rows, count);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

bool create(jpeg_compress_struct* cinfo, JpegError* error) {
  if (setjmp(error->jump)) return false;
  jpeg_create_compress(cinfo);
  return true;
}

// Destroying a struct that was never created (still zeroed) does nothing.
struct CompressStruct {
  jpeg_compress_struct cinfo{};
  ~CompressStruct() { jpeg_destroy_compress(&cinfo); }
};

}  // namespace

Result<std::vector<std::uint8_t>> jpeg_bytes(const RgbaImage& image, int quality) {
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4u)
    return fail("Invalid buffer length");
  quality = std::clamp(quality, 1, 100);
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(image.width) * 4u * kRowsPerCall);
  JSAMPROW rows[kRowsPerCall];

  JpegError error;
  CompressStruct c;
  // Set before create, which can already report an error through it.
  c.cinfo.err = jpeg_std_error(&error.mgr);
  error.mgr.error_exit = on_jpeg_error;
  error.mgr.emit_message = on_jpeg_message;
  if (!create(&c.cinfo, &error)) return fail(std::string(error.message));

  VectorSink sink;
  sink.out = &out;
  // A quarter byte a pixel, at least 64 KiB: 1920 × 1080 starts at 518400 bytes. The minimum also
  // keeps sink_empty from doubling zero.
  sink.first_size = std::max<std::size_t>(
      64u * 1024u, static_cast<std::size_t>(image.width) * image.height / 4u);
  sink.mgr.init_destination = sink_init;
  sink.mgr.empty_output_buffer = sink_empty;
  sink.mgr.term_destination = sink_term;
  // Assigned after create, because jpeg_create_compress clears the struct apart from a few fields
  // such as err.
  c.cinfo.dest = &sink.mgr;

  if (!compress(&c.cinfo, &error, image, quality, rows, scratch.data()))
    return fail(std::string(error.message));
  return out;
}

}  // namespace tr::capture
