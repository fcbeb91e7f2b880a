// A raw command body and its headers: the picture reader of save_rgba with its optional
// headers, and the PNG body. Input: header lines ("name:value") up to an empty line, then the
// body's bytes.
#include "fuzz_support.h"
#include "shell/args.h"

using namespace tr;
using namespace tr::shell;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text = fuzz::as_text(data, size);
  Invoke invoke;
  invoke.command = "fuzz";
  invoke.raw = true;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.empty()) break;
    const std::size_t colon = line.find(':');
    const std::string_view value =
        colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
    invoke.headers.push_back({std::string(line.substr(0, colon)), std::string(value)});
  }
  invoke.bytes.assign(text.begin(), text.end());

  // A header number is its decimal digits, less a leading '+' and leading zeros.
  for (const auto& header : invoke.headers) {
    if (auto number = parse_u32_header(header.value)) {
      std::string_view digits = header.value;
      if (digits.front() == '+') digits.remove_prefix(1);
      while (digits.size() > 1 && digits.front() == '0') digits.remove_prefix(1);
      FUZZ_CHECK(std::to_string(*number) == digits);
    }
  }

  auto rgba = read_rgba_body(invoke);
  if (rgba) {
    FUZZ_CHECK(rgba->pixels.size() == std::uint64_t{rgba->width} * rgba->height * 4);
    FUZZ_CHECK(rgba->pixels.size() <= invoke.bytes.size());
    FUZZ_CHECK(rgba->pixels.data() == invoke.bytes.data() || rgba->pixels.empty());
  }
  // The save headers keep only text a header may carry: visible ASCII and tab.
  const auto is_header_text = [](const std::optional<std::string>& text) {
    if (!text) return true;
    for (char c : *text)
      if (c != '\t' && (c < 0x20 || c > 0x7e)) return false;
    return true;
  };
  const SaveHeaders save = read_save_headers(invoke);
  FUZZ_CHECK(is_header_text(save.format) && is_header_text(save.compression));
  auto png = read_png_body(invoke);
  FUZZ_CHECK(png && png->size() == invoke.bytes.size());

  invoke.raw = false;
  FUZZ_CHECK(!read_rgba_body(invoke));
  FUZZ_CHECK(!read_png_body(invoke));
  return 0;
}
