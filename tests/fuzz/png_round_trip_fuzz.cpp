// Small pictures through the program's PNG writers and back through its PNG reader: the RGBA
// encoder at each compression, and the indexed encoder with its palette.
#include <fuzzer/FuzzedDataProvider.h>

#include "capture/imaging/png_encode.h"
#include "delivery/kept_image.h"
#include "fuzz_support.h"

using namespace tr;
using namespace tr::capture;

// Builds a picture of at most 64 by 64 pixels from the fuzzer's input, encodes it as RGBA or as
// palette indices, and requires the reader to return the same size and pixels. Size, compression
// and path are drawn before the pixel data, so an input that runs short still gives a whole
// picture. An encode or decode error therefore counts as a failure, not as a rejected input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  const auto width = provider.ConsumeIntegralInRange<std::uint32_t>(1, 64);
  const auto height = provider.ConsumeIntegralInRange<std::uint32_t>(1, 64);
  const auto compression = provider.PickValueInArray(
      {PngCompression::Fastest, PngCompression::Level6, PngCompression::Level9});
  const bool indexed = provider.ConsumeBool();
  const std::size_t count = std::size_t{width} * height;

  if (!indexed) {
    RgbaImage image{width, height, provider.ConsumeBytes<std::uint8_t>(count * 4)};
    image.pixels.resize(count * 4);  // a short input ends in transparent black
    auto png = encode_png(image, compression);
    FUZZ_CHECK(png.has_value());
    auto back = delivery::decode_kept_bytes(*png);
    FUZZ_CHECK(back.has_value());
    FUZZ_CHECK(back->width == width && back->height == height);
    FUZZ_CHECK(back->pixels == image.pixels);
    return 0;
  }

  // At least one entry keeps the modulo below from dividing by zero, and at most 256 keeps each
  // entry within reach of a byte index.
  std::vector<PaletteEntry> palette(provider.ConsumeIntegralInRange<std::size_t>(1, 256));
  for (auto& entry : palette) {
    entry.r = provider.ConsumeIntegral<std::uint8_t>();
    entry.g = provider.ConsumeIntegral<std::uint8_t>();
    entry.b = provider.ConsumeIntegral<std::uint8_t>();
    entry.a = provider.ConsumeIntegral<std::uint8_t>();
  }
  std::vector<std::uint8_t> indices = provider.ConsumeBytes<std::uint8_t>(count);
  // ConsumeBytes returns fewer bytes when the input runs out. The added pixels get index 0, which
  // exists in every palette.
  indices.resize(count);
  // With 3 entries, a byte of 200 becomes 200 % 3 = 2.
  for (auto& index : indices) index = static_cast<std::uint8_t>(index % palette.size());
  auto png = write_palette_png(width, height, palette, indices);
  FUZZ_CHECK(png.has_value());
  auto back = delivery::decode_kept_bytes(*png);
  FUZZ_CHECK(back.has_value());
  FUZZ_CHECK(back->width == width && back->height == height);
  for (std::size_t i = 0; i < count; ++i) {
    // Colours are compared rather than indices, so duplicate palette entries do no harm.
    const PaletteEntry& entry = palette[indices[i]];
    const std::uint8_t* pixel = back->pixels.data() + i * 4;
    FUZZ_CHECK(pixel[0] == entry.r && pixel[1] == entry.g && pixel[2] == entry.b &&
               pixel[3] == entry.a);
  }
  return 0;
}
