/*
 * Finds a page file in the compiled-in table, unpacks it and names its content type. The three
 * steps share no state: a caller takes the entry from the lookup, hands it to the unpacking, and
 * asks for the type by path alone. Unpacking allocates a decoder and an output string per call, so
 * the table itself is never changed.
 */
#include "config/asset_table.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include <brotli/decode.h>

#include "base/text.h"

namespace tr::config {

// Binary search, so the entries must be in ascending byte order of path. The search gives the
// first entry not less than the path, which may be a neighbour, hence the equality check. An empty
// table gives null.
const AssetEntry* AssetTable::find(std::string_view path) const {
  const AssetEntry* end = entries + count;
  const AssetEntry* at = std::lower_bound(
      entries, end, path, [](const AssetEntry& entry, std::string_view key) {
        return entry.path < key;
      });
  return at != end && at->path == path ? at : nullptr;
}

Result<std::string> decompress(const AssetEntry& entry) {
  struct Destroy {
    void operator()(BrotliDecoderState* state) const { BrotliDecoderDestroyInstance(state); }
  };
  std::unique_ptr<BrotliDecoderState, Destroy> state(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr));
  if (!state) return fail(format("Couldn't unpack the page file {}: out of memory", entry.path));

  std::string out;
  // Page files shrink to a fifth or so; start there and grow as the stream asks.
  out.resize(std::max<std::size_t>(entry.size * 4, 4096));
  std::size_t available_in = entry.size;
  const std::uint8_t* next_in = entry.data;
  std::size_t written = 0;
  // Each round carries on where the decoder stopped: it moves next_in and available_in itself,
  // while the output position is worked out afresh because growing the string can move its buffer.
  // An entry of 1000 bytes starts with 4096 bytes of room; if it unpacks to 10000, the room grows
  // to 8192, then 16384, and is cut to 10000 at the end.
  for (;;) {
    std::size_t available_out = out.size() - written;
    auto* next_out = reinterpret_cast<std::uint8_t*>(out.data()) + written;
    BrotliDecoderResult result = BrotliDecoderDecompressStream(
        state.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = out.size() - available_out;
    switch (result) {
      case BROTLI_DECODER_RESULT_SUCCESS:
        if (available_in != 0)
          return fail(format("Couldn't unpack the page file {}: data follows the end of the "
                             "compressed stream",
                             entry.path));
        out.resize(written);
        return out;
      case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
        out.resize(out.size() * 2);
        break;
      // The whole entry was passed in at the start, so a request for more input can only mean a
      // truncated stream.
      case BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT:
        return fail(format("Couldn't unpack the page file {}: the compressed data is cut short",
                           entry.path));
      case BROTLI_DECODER_RESULT_ERROR:
      default:
        return fail(format(
            "Couldn't unpack the page file {}: the compressed data is damaged ({})", entry.path,
            BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
    }
  }
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"html", "text/html"},         {"js", "text/javascript"},
      {"css", "text/css"},           {"json", "application/json"},
      {"png", "image/png"},          {"svg", "image/svg+xml"},
      {"woff2", "font/woff2"},       {"ico", "image/x-icon"},
      {"webp", "image/webp"},        {"txt", "text/plain"},
  };
  auto slash = path.rfind('/');
  // Only the last path component is searched for a dot, so "/v1.2/readme" has no extension and
  // gets the fallback type.
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension = ascii_lower(name.substr(dot + 1));
    for (const auto& [known, type] : kTypes)
      if (extension == known) return type;
  }
  return "application/octet-stream";
}

}  // namespace tr::config
