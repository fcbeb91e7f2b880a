/*
 * Builds the settings page's view of the Send-to list and computes the lists that its edits
 * produce. Page input is parsed into placements, which are laid over the working list; restoring
 * and adding are likewise pure steps from one list to the next. The result goes to
 * `store_send_apps`, which saves it, announces the change and builds fresh rows from what was
 * stored. Removed built-in applications stay in the list with a mark, which is what makes
 * restoring them possible.
 */
#include "delivery/send_list.h"

#include <array>
#include <set>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "delivery/send_apps.h"
#include "delivery/send_error.h"
#include "delivery/send_monogram.h"
#include "platform/app_launcher.h"
#include "platform/unicode_text.h"
#include "settings/settings_change.h"

namespace tr::delivery {

using settings::SendEntry;

namespace {

bool same_ascii_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The characters with the White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Finds the ends on decoded characters, then walks the bytes by the same number of characters. For
// a no-break space, "Gimp" and a space, 7 bytes in all, `first` is 1 and `last` is 5 of 6
// characters; `begin` becomes 2, `end` becomes 6 and the 4 bytes of "Gimp" remain.
std::string trim_white_space(std::string_view text) {
  const std::u32string chars = platform::utf8_characters(text);
  std::size_t first = 0, last = chars.size();
  while (first < last && is_white_space(chars[first])) ++first;
  while (last > first && is_white_space(chars[last - 1])) --last;
  if (first == last) return {};
  // Cut the original bytes at the same characters, so that nothing inside changes.
  std::size_t begin = 0, end = text.size();
  // Steps over one lead byte and the continuation bytes after it, which have the bit pattern
  // 10xxxxxx.
  auto skip = [](std::string_view t, std::size_t at) {
    ++at;
    while (at < t.size() && (static_cast<unsigned char>(t[at]) & 0xC0) == 0x80) ++at;
    return at;
  };
  for (std::size_t i = 0; i < first; ++i) begin = skip(text, begin);
  for (std::size_t i = chars.size(); i > last; --i) {
    // The same step backwards: from the last byte down to the lead byte of that character.
    std::size_t at = end - 1;
    while (at > begin && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    end = at;
  }
  return std::string(text.substr(begin, end - begin));
}

// Paths as sequences of components, where "." inside a path and repeated separators name
// nothing: /a/./b and /a//b are /a/b; ".." is kept.
bool same_path(const std::filesystem::path& a, const std::filesystem::path& b) {
  auto parts = [](const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    bool first = true;
    for (const auto& part : path) {
      // A trailing separator yields an empty part, so "/a/" equals "/a". A leading "." is kept,
      // which makes "./a" differ from "a". The comparison is by text alone and follows no links.
      if (part.empty() || (part == "." && !first)) continue;
      out.push_back(part);
      first = false;
    }
    return out;
  };
  return parts(a) == parts(b);
}

}  // namespace

SendList build_send_list(const std::vector<SendEntry>& stored) {
  SendList out;
  // Runs parallel to `out.apps`: slot i belongs to row i. Removed entries are skipped before
  // either is filled, which keeps the indexes in step.
  std::vector<MonogramSlot> slots;
  for (const auto& entry : normalise_send_apps(stored)) {
    if (entry.removed) {
      out.removed_defaults = true;
      continue;
    }
    ResolvedApp resolved = resolve_send_app(entry);
    SendListEntry row;
    row.id = entry.id;
    row.name = std::move(resolved.name);
    row.monogram = std::move(resolved.monogram);
    row.installed = resolved.launch_path.has_value();
    row.hidden = entry.hidden;
    row.custom = is_user_added(entry);
    slots.push_back({row.name, row.monogram, row.custom});
    out.apps.push_back(std::move(row));
  }
  // Monograms are settled after all rows are known, since the spreading works on the whole set,
  // and are then copied back by index.
  spread_monograms(slots);
  for (std::size_t i = 0; i < out.apps.size(); ++i) out.apps[i].monogram = slots[i].monogram;
  return out;
}

std::string send_list_json(const SendList& list) {
  nlohmann::ordered_json apps = nlohmann::ordered_json::array();
  for (const auto& row : list.apps)
    apps.push_back({{"id", row.id},
                    {"name", row.name},
                    {"monogram", row.monogram},
                    {"installed", row.installed},
                    {"hidden", row.hidden},
                    {"custom", row.custom}});
  nlohmann::ordered_json out = {{"apps", std::move(apps)},
                                {"removedDefaults", list.removed_defaults}};
  // Text that isn't valid UTF-8, as a name taken from a file may be, gets replacement characters
  // here; the default handler would throw instead. The indent of -1 puts everything on one line.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// The order of the checks decides which message the page gets. In an array, elements are read
// before a wrong length is reported: [5] fails on the id's type, while a valid id alone fails with
// length 1.
Result<Placement> placement_from_json(const shell::ArgValue& value) {
  static constexpr std::array<std::string_view, 2> kFields = {"id", "hidden"};
  const shell::Json& json = value.json();
  Placement out;
  if (json.is_array()) {
    const std::size_t length = json.size();
    if (length < 1) return fail(shell::invalid_length(length, "struct Placement with 2 elements"));
    auto id = shell::text_from_json(json[0]);
    if (!id) return fail(std::move(id.error()));
    if (length < 2) return fail(shell::invalid_length(length, "struct Placement with 2 elements"));
    auto hidden = shell::bool_from_json(json[1]);
    if (!hidden) return fail(std::move(hidden.error()));
    if (length > 2) return fail(shell::invalid_length(length, "fewer elements in array"));
    return Placement{std::move(*id), *hidden};
  }
  if (json.is_object()) {
    // The parsed object holds one value per key, so a repeated key has to be asked of `value`, not
    // of `json`.
    if (auto repeated = value.repeated_field(kFields))
      return fail(shell::duplicate_field(*repeated));
    auto id_it = json.find("id");
    if (id_it != json.end()) {
      auto id = shell::text_from_json(*id_it);
      if (!id) return fail(std::move(id.error()));
      out.id = std::move(*id);
    }
    auto hidden_it = json.find("hidden");
    if (hidden_it != json.end()) {
      auto hidden = shell::bool_from_json(*hidden_it);
      if (!hidden) return fail(std::move(hidden.error()));
      out.hidden = *hidden;
    }
    // Missing fields are reported after the types of those present: {"id": 5} fails on the id's
    // type, not on the absent "hidden".
    if (id_it == json.end()) return fail(shell::missing_field("id"));
    if (hidden_it == json.end()) return fail(shell::missing_field("hidden"));
    return out;
  }
  return fail(shell::invalid_type(json, "struct Placement"));
}

Result<std::vector<Placement>> placements_from_json(const shell::ArgValue& value) {
  const shell::Json& json = value.json();
  if (!json.is_array()) return fail(shell::invalid_type(json, shell::expect::sequence));
  std::vector<Placement> out;
  for (std::size_t i = 0; i < json.size(); ++i) {
    // Passes the element as an `ArgValue`, not as bare JSON, because the check for repeated keys
    // needs it. The first bad element rejects the whole list.
    auto placement = placement_from_json(*value.element(i));
    if (!placement) return fail(std::move(placement.error()));
    out.push_back(std::move(*placement));
  }
  return out;
}

// With built-in a and b and the user's custom-1 as the working list, a single placement for b
// gives b followed by a marked removed, and custom-1 is dropped. Placements with an unknown id are
// ignored.
std::vector<SendEntry> placed_send_apps(const std::vector<SendEntry>& working,
                                        const std::vector<Placement>& placements) {
  std::vector<SendEntry> out;
  std::set<std::string, std::less<>> placed;
  for (const auto& placement : placements) {
    for (const auto& entry : working) {
      if (entry.id != placement.id) continue;
      SendEntry copy = entry;
      copy.hidden = placement.hidden;
      copy.removed = false;
      out.push_back(std::move(copy));
      placed.insert(entry.id);
      break;
    }
  }
  for (const auto& entry : working) {
    if (is_user_added(entry) || placed.count(entry.id)) continue;
    SendEntry copy = entry;
    // Clears the hidden flag along with the removal, so an entry restored later comes back
    // visible.
    copy.hidden = false;
    copy.removed = true;
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<SendEntry> restored_send_apps(const std::vector<SendEntry>& working) {
  std::vector<SendEntry> out;
  // Two passes keep the visible order intact: entries still in the list hold their places and the
  // restored ones follow. Their hidden flags are copied as they are.
  for (const auto& entry : working)
    if (!entry.removed) out.push_back(entry);
  for (const auto& entry : working) {
    if (!entry.removed) continue;
    SendEntry copy = entry;
    copy.removed = false;
    out.push_back(std::move(copy));
  }
  return out;
}

std::vector<SendEntry> with_added_app(std::vector<SendEntry> working,
                                      const std::filesystem::path& file, const std::string& name) {
  // The name is compared before the path, so a picked file named like a built-in application
  // doesn't become a custom entry, wherever it lies.
  for (const auto& app : DEFAULT_SEND_APPS) {
    if (!same_ascii_name(name, app.name)) continue;
    // A built-in application is always found by its own search; the picked file is not kept.
    for (auto it = working.begin(); it != working.end(); ++it) {
      if (it->id != app.id) continue;
      if (it->removed) {
        // The entry is moved out before `erase`, which invalidates `it`; the `break` below leaves
        // the loop before the iterator is used again.
        SendEntry back = std::move(*it);
        working.erase(it);
        back.removed = false;
        back.hidden = false;
        working.push_back(std::move(back));
      }
      break;
    }
    return working;
  }
  for (const auto& entry : working)
    if (entry.path && same_path(*entry.path, file)) return working;
  // Takes the lowest free number: with custom-1 and custom-3 in use the new id is custom-2. The
  // number of a dropped entry can therefore come back for another application.
  std::set<std::string, std::less<>> used;
  for (const auto& entry : working) used.insert(entry.id);
  unsigned long number = 1;
  while (used.count(std::string(kCustomPrefix) + std::to_string(number))) ++number;
  SendEntry added;
  added.id = std::string(kCustomPrefix) + std::to_string(number);
  added.name = name;
  added.path = file;
  working.push_back(std::move(added));
  return working;
}

Result<std::string> app_name_to_add(const std::filesystem::path& file) {
  const auto kind = platform::app_file_kind(file);
  if (kind == platform::AppFileKind::NotAnApp) return fail(not_an_app_text(file.string()));
  std::string name;
  if (kind == platform::AppFileKind::Launcher) {
    if (auto display = platform::launcher_display_name(file)) name = trim_white_space(*display);
  }
  // Also reached when a launcher has no display name or a blank one. The stem drops just the last
  // extension: "my.tool.desktop" gives "my.tool".
  if (name.empty()) name = trim_white_space(file.stem().string());
  if (name.empty()) return fail(not_an_app_text(file.string()));
  return name;
}

Result<SendList> store_send_apps(shell::App& app, settings::Prefs& prefs,
                                 std::vector<SendEntry> list) {
  auto stored =
      prefs.write_field([&list](settings::Settings& s) { s.send_apps = std::move(list); });
  if (!stored) return fail(std::move(stored.error()));
  // the record is stored; one whose path is not UTF-8 only goes unannounced
  (void)settings::emit_settings_changed(app, *stored);
  return build_send_list(stored->send_apps);
}

Result<bool> store_send_paste(shell::App& app, settings::Prefs& prefs, bool enabled) {
  auto stored = prefs.write_field([enabled](settings::Settings& s) { s.send_paste = enabled; });
  // Returns before the announcement, so a failed save sends no change event. The test is for
  // success and not for the stored value, which may well be false.
  if (!stored) return fail(std::move(stored.error()));
  // the record is stored; one whose path is not UTF-8 only goes unannounced
  (void)settings::emit_settings_changed(app, *stored);
  return enabled;
}

}  // namespace tr::delivery
