// A kept capture's PNG as it may be found on disk: the program's own PNG reader.
#include "delivery/kept_image.h"
#include "fuzz_support.h"

using namespace tr;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto image = delivery::decode_kept_bytes(std::span<const std::uint8_t>(data, size));
  if (image) {
    FUZZ_CHECK(image->pixels.size() == std::uint64_t{image->width} * image->height * 4);
    FUZZ_CHECK(image->pixels.size() <= delivery::kKeptDecodeLimit);
  } else {
    FUZZ_CHECK(!image.error().empty());
  }
  return 0;
}
