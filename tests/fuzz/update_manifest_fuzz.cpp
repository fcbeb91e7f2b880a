// The update server's answer: the manifest reader, and the version texts it compares.
#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "updates/update_manifest.h"
#include "updates/update_version.h"

using namespace tr;
using namespace tr::updates;
using Json = nlohmann::json;

namespace {

void check_version(std::string_view text) {
  auto version = parse_sem_version(text);
  if (!version) return;
  FUZZ_CHECK(compare_versions(*version, *version) == std::strong_ordering::equal);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::as_text(data, size);
  check_version(body.substr(0, body.find('\n')));

  for (std::string_view running : {"0.8.0", "0.0.0-0"}) {
    auto read = read_update_manifest(body, running);
    if (!read || !*read) continue;
    const UpdateDescription& update = **read;
    check_version(update.version);

    // An update is never newer than itself.
    auto same = read_update_manifest(body, update.version);
    FUZZ_CHECK(same.has_value());
    FUZZ_CHECK(!same->has_value());

    // The description written as a manifest of its own reads back the same.
    Json manifest = {{"version", update.version},
                     {"platforms",
                      {{std::string(kUpdatePlatformKey),
                        {{"url", update.url}, {"signature", update.signature}}}}}};
    if (update.notes) manifest["notes"] = *update.notes;
    if (update.pub_date) manifest["pub_date"] = *update.pub_date;
    auto again = read_update_manifest(manifest.dump(), running);
    FUZZ_CHECK(again && *again);
    FUZZ_CHECK((*again)->version == update.version);
    FUZZ_CHECK((*again)->url == update.url);
    FUZZ_CHECK((*again)->signature == update.signature);
    FUZZ_CHECK((*again)->notes == update.notes);
    FUZZ_CHECK((*again)->pub_date == update.pub_date);
  }
  return 0;
}
