/*
 * Assembles the PDF in one growing byte vector, noting where each object begins so that the
 * cross-reference table at the end can point back to it. The pixels are deflated first, because
 * the image dictionary states the compressed length before the data. The page size then feeds both
 * the page box and the drawing matrix. Object numbers are written into the bodies as literal
 * references, so the order in which objects are appended is part of the format. Failures come only
 * from the buffer check and from zlib, both before any file bytes exist.
 */
#include "capture/imaging/pdf_encode.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "capture/imaging/flatten_on_white.h"

namespace tr::capture {

namespace {

constexpr float kPointsPerPixel = 0.75f;
constexpr float kMaxSide = 14400.0f;
// Bounds the RGB scratch buffer: a picture 1920 pixels wide needs 1920 × 3 × 32 = 184,320 bytes,
// whatever its height.
constexpr std::uint32_t kRowsPerCall = 32;

std::string two_decimals(float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

struct Deflater {
  z_stream z{};
  bool open = false;
  // deflateEnd runs only once deflateInit has succeeded, so every early return after that frees
  // zlib's state.
  ~Deflater() {
    if (open) deflateEnd(&z);
  }
};

std::string zlib_failure(int code, const z_stream& z) {
  const char* detail = z.msg ? z.msg : zError(code);
  return format("couldn't compress the PDF image: {}", detail ? detail : "zlib failed");
}

// The flattened rows as one zlib stream, a few rows at a time, so no RGB copy of the whole
// picture is made.
Result<std::string> deflate_rgb(const RgbaImage& image, int level) {
  Deflater d;
  const int started = deflateInit(&d.z, level);
  if (started != Z_OK) return fail(zlib_failure(started, d.z));
  d.open = true;
  const std::size_t row_bytes = static_cast<std::size_t>(image.width) * 3u;
  std::string out;
  out.resize(deflateBound(&d.z, static_cast<uLong>(row_bytes * image.height)));
  d.z.next_out = reinterpret_cast<Bytef*>(out.data());
  d.z.avail_out = static_cast<uInt>(out.size());
  std::vector<std::uint8_t> rows(row_bytes * kRowsPerCall);
  std::uint32_t y = 0;
  bool last = false;
  while (!last) {
    const std::uint32_t count = std::min(kRowsPerCall, image.height - y);
    for (std::uint32_t k = 0; k < count; ++k)
      flatten_row_rgb(image.pixels.data() + static_cast<std::size_t>(y + k) * image.width * 4u,
                      image.width, rows.data() + k * row_bytes);
    y += count;
    last = y == image.height;
    d.z.next_in = rows.data();
    d.z.avail_in = static_cast<uInt>(row_bytes * count);
    for (;;) {
      // Growing may move the buffer, so next_out is worked out again from the bytes already used,
      // never carried over.
      if (d.z.avail_out == 0) {
        const std::size_t used = out.size();
        out.resize(used * 2 + 1024);
        d.z.next_out = reinterpret_cast<Bytef*>(out.data() + used);
        d.z.avail_out = static_cast<uInt>(out.size() - used);
      }
      const int result = deflate(&d.z, last ? Z_FINISH : Z_NO_FLUSH);
      if (result == Z_STREAM_END) break;
      // Z_BUF_ERROR with a full output buffer only asks for more room, which the next turn gives;
      // with room left it is a real failure.
      const bool progress_possible = result == Z_OK || (result == Z_BUF_ERROR && d.z.avail_out == 0);
      if (!progress_possible) return fail(zlib_failure(result, d.z));
      // Earlier batches are done when their input is consumed, though zlib may still hold output
      // for them; the last must go on until Z_STREAM_END.
      if (!last && d.z.avail_in == 0) break;
    }
  }
  out.resize(d.z.total_out);
  return out;
}

void append(std::vector<std::uint8_t>& file, std::string_view text) {
  file.insert(file.end(), text.begin(), text.end());
}

}  // namespace

// At scale 2, 1920 × 1080 pixels become 720 × 405 points. One factor shrinks both sides, keeping
// the proportions: 40000 × 20000 pixels at scale 1 give 30000 × 15000 points, and 0.48 makes them
// 14400 × 7200.
std::pair<float, float> pdf_page_size(std::uint32_t width, std::uint32_t height, float scale) {
  const float s = std::isfinite(scale) && scale > 0.0f ? scale : 1.0f;
  float w = static_cast<float>(width) / s * kPointsPerPixel;
  float h = static_cast<float>(height) / s * kPointsPerPixel;
  const float k = std::min({kMaxSide / w, kMaxSide / h, 1.0f});
  return {w * k, h * k};
}

std::string write_pdf_stream(std::string_view dictionary, std::string_view data) {
  std::string out;
  out.reserve(dictionary.size() + data.size() + 24);
  out.append(dictionary).append("\nstream\n").append(data).append("\nendstream");
  return out;
}

Result<std::vector<std::uint8_t>> pdf_bytes(const RgbaImage& image, int zlib_level, float scale) {
  if (image.pixels.size() != static_cast<std::size_t>(image.width) * image.height * 4u)
    return fail("Invalid buffer length");
  auto data = deflate_rgb(image, zlib_level);
  if (!data) return fail(data.error());
  const auto [w, h] = pdf_page_size(image.width, image.height, scale);
  const std::string ws = two_decimals(w), hs = two_decimals(h);
  // The matrix stretches the image's unit square over the page; sharing the rounded strings with
  // MediaBox keeps the two equal.
  const std::string content = format("q {} 0 0 {} 0 0 cm /Im0 Do Q", ws, hs);

  // Object 4, the image, is appended in place so its data is copied once.
  const std::string before_image[3] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Resources << /XObject << /Im0 "
             "4 0 R >> >> /Contents 5 0 R >>",
             ws, hs),
  };
  const std::string image_dictionary =
      format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
             "/BitsPerComponent 8 /Filter /FlateDecode /Length {} >>",
             image.width, image.height, data->size());
  const std::string after_image[2] = {
      write_pdf_stream(format("<< /Length {} >>", content.size()), content),
      "<< /Producer (Tessarune) >>",
  };

  std::vector<std::uint8_t> file;
  file.reserve(data->size() + 1024);
  append(file, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  // One slot for each object: three before the image, the image, two after. Adding one also means
  // changing the 7s in the table and trailer, which count the free entry 0.
  std::size_t offsets[6];
  int n = 0;
  auto object = [&](auto&& write_body) {
    // Taken before the object header is written, since the table must point at the object number.
    offsets[n] = file.size();
    append(file, format("{} 0 obj\n", n + 1));
    write_body();
    append(file, "\nendobj\n");
    ++n;
  };
  for (const auto& body : before_image) object([&] { append(file, body); });
  object([&] {
    // The same framing as write_pdf_stream; /Length covers the data alone, not the line breaks
    // around it.
    append(file, image_dictionary);
    append(file, "\nstream\n");
    append(file, *data);
    append(file, "\nendstream");
  });
  for (const auto& body : after_image) object([&] { append(file, body); });

  const std::size_t xref = file.size();
  append(file, "xref\n0 7\n0000000000 65535 f \n");
  for (std::size_t offset : offsets) {
    char line[32];
    // Each entry must be exactly 20 bytes, the space before the newline included, because readers
    // find entries by multiplication.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    append(file, line);
  }
  append(file, format("trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n{}\n%%EOF\n", xref));
  return file;
}

}  // namespace tr::capture
