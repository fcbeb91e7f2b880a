// The Recent captures index as it may be found on disk.
#include "fuzz_support.h"
#include "library/history.h"

using namespace tr;
using namespace tr::library;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::scratch_file("index.json", fuzz::as_text(data, size));
  for (const Capture& capture : load_history_index(path.parent_path())) {
    FUZZ_CHECK(valid_capture_id(capture.id));
    FUZZ_CHECK(history_image_path(path.parent_path(), capture.id).has_value());
  }
  return 0;
}
