// timings.json as it may be found: the reader, the record written and read back, and a sample
// recorded into whatever the file held.
#include "capture/saving/timings.h"
#include "fuzz_support.h"

using namespace tr;
using namespace tr::capture;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::as_text(data, size);
  const auto parsed = parse_timings(text);
  if (parsed) FUZZ_CHECK(parse_timings(write_timings(*parsed)) == parsed);

  // Recording keeps the other series and appends to its own, at most kTimingSamples kept.
  const auto path = fuzz::scratch_file("timings.json", text);
  const Timings before = parsed.value_or(Timings{});
  FUZZ_CHECK(read_timings(path) == before);
  const std::uint64_t ms = size % 100000 * 7919u;  // below 2^32
  record_everyday_timing(path, TimingSeries::SelectionToClipboard, ms);
  const Timings after = read_timings(path);
  FUZZ_CHECK(after.shortcut_to_screen == before.shortcut_to_screen);
  std::vector<std::uint32_t> expected = before.selection_to_clipboard;
  expected.push_back(static_cast<std::uint32_t>(ms));
  if (expected.size() > kTimingSamples)
    expected.erase(expected.begin(), expected.end() - static_cast<std::ptrdiff_t>(kTimingSamples));
  FUZZ_CHECK(after.selection_to_clipboard == expected);
  return 0;
}
