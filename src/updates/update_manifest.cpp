/*
 * Reads an endpoint's JSON answer into an update, an empty optional when the offered version isn't
 * newer, or a failure text. The versions and the optional texts are checked first, then the
 * versions are compared, and only for a newer one is the download entry sought, under `platforms`
 * or in the manifest itself.
 */
#include "updates/update_manifest.h"

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "updates/update_version.h"

namespace tr::updates {

namespace {

using Json = nlohmann::json;

// Absent and null both count as not given and yield an empty inner optional; another type is a
// failure, the outer layer.
Result<std::optional<std::string>> optional_text(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) return fail(format("`{}` is not a text", key));
  return std::optional<std::string>(it->get<std::string>());
}

// Unlike in optional_text, null is a failure here; an empty text passes. `where` only names the
// object in the message.
Result<std::string> required_text(const Json& object, const char* key, std::string_view where) {
  const auto it = object.find(key);
  if (it == object.end()) return fail(format("{} has no `{}`", where, key));
  if (!it->is_string()) return fail(format("`{}` of {} is not a text", key, where));
  return it->get<std::string>();
}

}  // namespace

Result<std::optional<UpdateDescription>> read_update_manifest(std::string_view body,
                                                              std::string_view current_version) {
  const Json manifest = Json::parse(body, nullptr, false);
  if (manifest.is_discarded()) return fail("the answer is not JSON");
  if (!manifest.is_object()) return fail("the answer is not a JSON object");

  auto version_text = required_text(manifest, "version", "the manifest");
  if (!version_text) return fail(version_text.error());
  auto offered = parse_sem_version(*version_text);
  if (!offered) return fail(offered.error());
  auto running = parse_sem_version(current_version);
  if (!running) return fail(running.error());

  auto notes = optional_text(manifest, "notes");
  if (!notes) return fail(notes.error());
  auto pub_date = optional_text(manifest, "pub_date");
  if (!pub_date) return fail(pub_date.error());

  // Equal and older versions both give no update. This comes before the entry is read, so 1.2.0
  // offered to 1.2.0 is fine without a `url`, though wrongly typed `notes` have already failed.
  if (compare_versions(*offered, *running) <= 0) return std::optional<UpdateDescription>();

  // The manifest's answer sets neither headers nor download_timeout; they keep the values
  // UpdateDescription starts with.
  UpdateDescription update;
  // Kept as the manifest wrote it, since the signed version is later compared with this very text.
  update.version = std::move(*version_text);
  update.notes = std::move(*notes);
  update.pub_date = std::move(*pub_date);

  const Json* entry = &manifest;
  std::string where = "the manifest";
  // Once present, `platforms` decides alone: a `url` at the top level doesn't stand in for a
  // missing platform entry.
  if (const auto platforms = manifest.find("platforms"); platforms != manifest.end()) {
    if (!platforms->is_object()) return fail("`platforms` is not an object");
    const auto found = platforms->find(std::string(kUpdatePlatformKey));
    if (found == platforms->end())
      return fail(format("the manifest offers no download for {}", kUpdatePlatformKey));
    if (!found->is_object()) return fail(format("the entry {} is not an object", kUpdatePlatformKey));
    // Points into `manifest`, which outlives its use here, so nothing is copied.
    entry = &*found;
    where = format("the entry {}", kUpdatePlatformKey);
  }
  auto url = required_text(*entry, "url", where);
  if (!url) return fail(url.error());
  auto signature = required_text(*entry, "signature", where);
  if (!signature) return fail(signature.error());
  update.url = std::move(*url);
  update.signature = std::move(*signature);
  return std::optional<UpdateDescription>(std::move(update));
}

}  // namespace tr::updates
