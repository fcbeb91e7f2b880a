// update-check.json as it may be found: read, written again and read back as the same record.
#include "fuzz_support.h"
#include "updates/update_counted.h"

using namespace tr;
using namespace tr::updates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto path = fuzz::scratch_file(kUpdateCheckFileName, fuzz::as_text(data, size));
  const auto read = read_counted_file(path);
  if (!read) return 0;
  const auto folder = path.parent_path() / "written";
  FUZZ_CHECK(write_counted_file(folder, *read));
  FUZZ_CHECK(read_counted_file(folder / kUpdateCheckFileName) == read);
  return 0;
}
