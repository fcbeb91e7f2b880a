// The one-page PDF, read back as a reader would: the cross-reference table and its offsets, the
// objects, the page size, and an image stream that inflates to the picture laid over white;
// and the page as poppler draws it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <random>
#include <regex>

#include "capture/imaging/encode_capture.h"
#include "capture/imaging/flatten_on_white.h"
#include "capture/imaging/pdf_encode.h"
#include "support/child_process.h"
#include "support/save_fixtures.h"
#include "support/test_support.h"

namespace tr::capture {
namespace {

using settings::Compression;
using settings::SaveFormat;

// Copying through the iterator pair keeps embedded zero bytes, so offsets into the string are
// offsets into the file.
std::string text_of(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A PDF as its cross-reference table describes it.
struct ParsedPdf {
  // Index i holds object i + 1, in both vectors, and they grow together.
  std::vector<std::size_t> offsets;  // objects 1..6
  std::vector<std::string> bodies;   // what lies between "n 0 obj\n" and "\nendobj\n"
};

// Works backwards from the end: the trailer gives the table's offset, the table gives each
// object's. The checks are EXPECTs because the function returns a value; without a trailer it
// comes back empty, and the caller's check for six bodies stops the test there.
ParsedPdf parse_pdf(const std::string& file) {
  ParsedPdf pdf;
  std::smatch tail;
  // The fixed text of the trailer takes 63 bytes, so 80 leave room for an offset of 17 digits. The
  // min keeps the subtraction from wrapping on a shorter file.
  const std::string end = file.substr(file.size() - std::min<std::size_t>(file.size(), 80));
  EXPECT_TRUE(std::regex_search(end, tail, std::regex("trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\n"
                                                      "startxref\n([0-9]+)\n%%EOF\n$")));
  if (tail.empty()) return pdf;
  const std::size_t xref = std::stoul(tail[1]);
  // 29 bytes are "xref\n" (5), "0 7\n" (4) and the 20-byte entry of the free object 0.
  EXPECT_EQ(file.compare(xref, 29, "xref\n0 7\n0000000000 65535 f \n"), 0);
  for (int n = 1; n <= 6; ++n) {
    // Entries are exactly 20 bytes, which lets a reader jump to entry n without scanning: object 1
    // is at xref + 29, object 2 at xref + 49.
    const std::string line = file.substr(xref + 9 + 20 * n, 20);
    EXPECT_TRUE(std::regex_match(line, std::regex("[0-9]{10} 00000 n \n"))) << line;
    const std::size_t offset = std::stoul(line.substr(0, 10));
    const std::string header = std::to_string(n) + " 0 obj\n";
    EXPECT_EQ(file.compare(offset, header.size(), header), 0) << "object " << n;
    const std::size_t body = offset + header.size();
    const std::size_t stop = file.find("\nendobj\n", body);
    pdf.offsets.push_back(offset);
    pdf.bodies.push_back(file.substr(body, stop - body));
  }
  // The table ends at xref + 149. Comparing the whole rest of the file, not a prefix, is what
  // catches stray bytes at the end.
  EXPECT_EQ(file.substr(xref + 29 + 6 * 20),
            "trailer\n<< /Size 7 /Root 1 0 R /Info 6 0 R >>\nstartxref\n" + std::to_string(xref) +
                "\n%%EOF\n")
      << "nothing after the trailer";
  return pdf;
}

TEST(Pdf, HasTheFixedLayoutAndAStreamThatInflatesToThePicture) {
  auto image = test::ui_picture(64, 40);
  test::put(image, 0, 0, {0, 0, 0, 0});      // becomes white
  // Black at alpha 128 lets 255 - 128 = 127 of the white through.
  test::put(image, 1, 0, {0, 0, 0, 128});    // becomes grey 127
  auto pdf = encode_capture(image, SaveFormat::Pdf, Compression::Medium, 1.0f);
  ASSERT_TRUE(pdf) << pdf.error();
  const std::string file = text_of(*pdf);
  // The header is 15 bytes, which is why object 1 is expected at offset 15 below.
  EXPECT_EQ(file.substr(0, 15), std::string("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n"));

  const auto parsed = parse_pdf(file);
  // Has to end the test when it fails, as the lines below index both vectors up to 5.
  ASSERT_EQ(parsed.bodies.size(), 6u);
  EXPECT_EQ(parsed.offsets[0], 15u);
  EXPECT_EQ(parsed.bodies[0], "<< /Type /Catalog /Pages 2 0 R >>");
  EXPECT_EQ(parsed.bodies[1], "<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  // A pixel is 0.75 points at scale 1: 64 × 0.75 = 48 and 40 × 0.75 = 30.
  EXPECT_EQ(parsed.bodies[2],
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 48.00 30.00] /Resources << /XObject << "
            "/Im0 4 0 R >> >> /Contents 5 0 R >>");
  // An image fills a unit square in PDF, so the matrix stretches it to the page's 48 × 30 points.
  // The operators from "q" to "Q" are 34 bytes; the newline before "endstream" isn't counted in
  // /Length.
  EXPECT_EQ(parsed.bodies[4], "<< /Length 34 >>\nstream\nq 48.00 0 0 30.00 0 0 cm /Im0 Do Q\nendstream");
  EXPECT_EQ(parsed.bodies[5], "<< /Producer (Tessarune) >>");

  const std::string& im = parsed.bodies[3];
  std::smatch dict;
  ASSERT_TRUE(std::regex_search(im, dict, std::regex("^<< /Type /XObject /Subtype /Image /Width 64 /Height 40 "
                                                     "/ColorSpace /DeviceRGB /BitsPerComponent 8 "
                                                     "/Filter /FlateDecode /Length ([0-9]+) >>\nstream\n")));
  const std::size_t length = std::stoul(dict[1]);
  // Dictionary, declared length and closing keyword must add up to the whole body, so a /Length
  // that is off by one fails here.
  ASSERT_EQ(im.size(), dict[0].length() + length + std::string("\nendstream").size());
  EXPECT_EQ(im.substr(im.size() - 10), "\nendstream");
  std::vector<std::uint8_t> rgb(64 * 40 * 3);
  // In and out: uncompress takes the room available and leaves the bytes written. With room for
  // exactly 7,680 bytes, a longer picture is an error and a shorter one shows in the size check.
  uLongf size = rgb.size();
  ASSERT_EQ(uncompress(rgb.data(), &size, reinterpret_cast<const Bytef*>(im.data() + dict[0].length()), length), Z_OK);
  ASSERT_EQ(size, rgb.size());
  EXPECT_EQ(rgb, flatten_on_white(image).pixels);
  EXPECT_EQ((std::vector<std::uint8_t>(rgb.begin(), rgb.begin() + 6)), (std::vector<std::uint8_t>{255, 255, 255, 127, 127, 127}));
}

TEST(Pdf, PageSizeFollowsTheScaleAndStaysWithin14400Points) {
  struct Case {
    std::uint32_t w, h;
    float scale;
    const char* media_box;
  };
  // Points are pixels ÷ scale × 0.75: 1920 ÷ 1.5 × 0.75 = 960. A scale that is zero, negative or
  // not finite counts as 1. 30000 pixels would be 22500 points, so both sides shrink by 14400 ÷
  // 22500 = 0.64 and the 750 points of height become 480.
  const Case cases[] = {
      {1920, 1080, 1.5f, "[0 0 960.00 540.00]"},
      {1920, 1080, 0.0f, "[0 0 1440.00 810.00]"},
      {1920, 1080, std::numeric_limits<float>::quiet_NaN(), "[0 0 1440.00 810.00]"},
      {1920, 1080, std::numeric_limits<float>::infinity(), "[0 0 1440.00 810.00]"},
      {1920, 1080, -2.0f, "[0 0 1440.00 810.00]"},
      {30000, 1000, 1.0f, "[0 0 14400.00 480.00]"},
      {1000, 30000, 1.0f, "[0 0 480.00 14400.00]"},
      {3, 3, 1.25f, "[0 0 1.80 1.80]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.media_box);
    const auto image = test::blank_picture(c.w, c.h);
    auto pdf = pdf_bytes(image, 1, c.scale);
    ASSERT_TRUE(pdf);
    EXPECT_NE(text_of(*pdf).find(std::string("/MediaBox ") + c.media_box), std::string::npos);
  }
}

TEST(Pdf, ACompressionFailureMakesNoPdf) {
  // zlib refuses a level outside 0..9: the encoder must fail rather than write an empty image.
  auto pdf = pdf_bytes(test::blank_picture(8, 8), 42, 1.0f);
  ASSERT_FALSE(pdf);
  EXPECT_NE(pdf.error().find("couldn't compress the PDF image"), std::string::npos) << pdf.error();
}

TEST(Pdf, WritePdfStreamFramesItsData) {
  // The dictionary goes out as the caller wrote it, /Length included; only the framing is added.
  EXPECT_EQ(write_pdf_stream("<< /Length 3 >>", "abc"), "<< /Length 3 >>\nstream\nabc\nendstream");
}

TEST(Pdf, PopplerDrawsThePicture) {
  const std::string tool = "/usr/bin/pdftoppm";
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "pdftoppm (poppler-utils) is not installed";
  test::ScratchFolder folder;
  // Blocks of 8 × 8 pixels, some translucent: poppler smooths the picture, so only the inside
  // of each block is compared.
  auto image = test::blank_picture(160, 96);
  // A fixed seed gives the same blocks in each run, so a failure can be repeated.
  std::mt19937 random(11);
  for (std::uint32_t by = 0; by < 96; by += 8)
    for (std::uint32_t bx = 0; bx < 160; bx += 8) {
      // Braced initialisers run left to right, so the order of the draws is fixed. About one block
      // in three draws a second number for its alpha; the others are opaque.
      const std::array<std::uint8_t, 4> colour = {static_cast<std::uint8_t>(random()), static_cast<std::uint8_t>(random()),
                                                  static_cast<std::uint8_t>(random()),
                                                  static_cast<std::uint8_t>(random() % 3 ? 255 : random())};
      for (std::uint32_t y = by; y < by + 8; ++y)
        for (std::uint32_t x = bx; x < bx + 8; ++x) test::put(image, x, y, colour);
    }
  auto pdf = encode_capture(image, SaveFormat::Pdf, Compression::High, 1.0f);
  ASSERT_TRUE(pdf);
  test::write_text(folder.path() / "page.pdf", text_of(*pdf));
  // 0.75 points a pixel at 96 dots an inch: one dot a pixel.
  test::ChildProcess child({tool, "-r", "96", "-singlefile", (folder.path() / "page.pdf").string(),
                            (folder.path() / "page").string()},
                           {}, folder.path().string());
  ASSERT_EQ(child.wait(std::chrono::seconds(30)), 0) << child.err();
  const std::string ppm = test::read_text(folder.path() / "page.ppm");
  const std::string header = "P6\n160 96\n255\n";
  ASSERT_EQ(ppm.substr(0, header.size()), header);
  // Flattened pixels and the PPM body are both packed RGB rows, so one index serves both.
  const auto flat = flatten_on_white(image);
  ASSERT_EQ(ppm.size(), header.size() + flat.pixels.size());
  int compared = 0;
  for (std::uint32_t y = 0; y < 96; ++y)
    for (std::uint32_t x = 0; x < 160; ++x) {
      // Keeps columns and rows 2 to 5 of each block, 4 × 4 = 16 pixels.
      if (x % 8 < 2 || x % 8 > 5 || y % 8 < 2 || y % 8 > 5) continue;
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t i = (std::size_t{y} * 160 + x) * 3 + c;
        ASSERT_NEAR(int(static_cast<std::uint8_t>(ppm[header.size() + i])), int(flat.pixels[i]), 4)
            << "at " << x << "," << y;
      }
      ++compared;
    }
  // 20 × 12 blocks of 16 pixels: shows that the skip above didn't leave the loop with too little
  // to compare.
  EXPECT_EQ(compared, 20 * 12 * 16);
}

}  // namespace
}  // namespace tr::capture
