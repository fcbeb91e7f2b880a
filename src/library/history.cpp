/*
 * Turns the index text of recent captures into records and back, builds the paths of their files,
 * and works out which records the limits push out. Text goes through the JSON parser and then
 * read_record, where one bad record refuses the whole index; loading then keeps valid ids only,
 * newest first. Nothing here takes the history lock, so a caller that loads, changes and saves
 * must hold it across all three steps. An add computes the overflow, takes it out of the list,
 * saves, and only then deletes the files, so a failed save leaves the old index with its files.
 */
#include "library/history.h"

#include <openssl/rand.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <system_error>

#include "base/atomic_file.h"
#include "base/errno_text.h"
#include "base/file_helpers.h"
#include "base/log.h"
#include "base/text.h"
#include "config/data_folder.h"
#include "settings/prefs.h"

namespace tr::library {

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

constexpr std::string_view kIndexName = "index.json";

// The twelve members of a record, in the index's order.
constexpr std::string_view kKnown[] = {"id",     "createdAt", "editedAt", "device",
                                       "width",  "height",    "scale",    "format",
                                       "bytes",  "key",       "title",    "sync"};

// Decides which members go to `other`. A member that read_record and append_record handle must be
// listed here too, or it would be written twice, and the next load would refuse the index for the
// repeat.
bool known_member(const std::string& name) {
  return std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown);
}

const char* type_name(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    case Json::value_t::string: return "a string";
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "a value";
  }
}

// Used for values out of range as well as for wrong types: a width of -1 reads "invalid type for
// `width`: a number, expected an unsigned integer in range".
std::string wrong_type(std::string_view name, const Json& value, std::string_view expected) {
  return format("invalid type for `{}`: {}, expected {}", name, type_name(value), expected);
}

// Reads one record, or the reason it can't be read.
tl::expected<Capture, std::string> read_record(const Json& value) {
  if (!value.is_object()) return tl::unexpected(wrong_type("record", value, "an object"));
  Capture c;
  std::string error;
  // The first error sticks. The helpers below do nothing once one is set, so the reads can follow
  // each other without checks and the message names the first fault in reading order.
  auto need = [&](const char* name) -> const Json* {
    auto it = value.find(name);
    if (it != value.end()) return &*it;
    if (error.empty()) error = format("missing field `{}`", name);
    return nullptr;
  };
  auto text = [&](const char* name, const Json* v, std::string& out) {
    if (!v || !error.empty()) return;
    if (!v->is_string()) error = wrong_type(name, *v, "a string");
    else out = v->get<std::string>();
  };
  auto signed64 = [&](const char* name, const Json* v, std::int64_t& out) {
    if (!v || !error.empty()) return;
    // The parser stores integers without a minus sign as unsigned and the others as signed, so
    // both forms are handled. An unsigned value above 9223372036854775807 is refused rather than
    // wrapped to a negative one.
    if (v->is_number_unsigned() &&
        v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
      out = static_cast<std::int64_t>(v->get<std::uint64_t>());
    else if (v->is_number_integer() && !v->is_number_unsigned())
      out = v->get<std::int64_t>();
    else
      error = wrong_type(name, *v, "a signed 64-bit integer");
  };
  auto unsigned64 = [&](const char* name, const Json* v, std::uint64_t limit, std::uint64_t& out) {
    if (!v || !error.empty()) return;
    const bool negative = v->is_number_integer() && !v->is_number_unsigned() &&
                          v->get<std::int64_t>() < 0;
    // is_number_integer is true for signed and unsigned values alike but not for floats, so 5.0 is
    // refused. The limit is tested before the caller narrows: a width of 4294967296 fails here
    // instead of becoming 0 in the cast.
    const bool fits = v->is_number_integer() && !negative && v->get<std::uint64_t>() <= limit;
    if (!fits) error = wrong_type(name, *v, "an unsigned integer in range");
    else out = v->get<std::uint64_t>();
  };

  text("id", need("id"), c.id);
  signed64("createdAt", need("createdAt"), c.created_at);
  // A null counts as absent, and since `editedAt` is a known name it doesn't reach `other` either:
  // the next save leaves it out.
  if (auto it = value.find("editedAt"); it != value.end() && !it->is_null() && error.empty()) {
    std::int64_t edited = 0;
    signed64("editedAt", &*it, edited);
    c.edited_at = edited;
  }
  text("device", need("device"), c.device);
  std::uint64_t size = 0;
  unsigned64("width", need("width"), std::numeric_limits<std::uint32_t>::max(), size);
  // After an error `size` may hold 0 or the previous value; that doesn't matter, because the
  // record is refused below.
  c.width = static_cast<std::uint32_t>(size);
  unsigned64("height", need("height"), std::numeric_limits<std::uint32_t>::max(), size);
  c.height = static_cast<std::uint32_t>(size);
  if (const Json* scale = need("scale"); scale && error.empty()) {
    const double wide = scale->is_number() ? scale->get<double>() : NAN;
    // Finiteness is tested on the narrowed value, because 1e39 is a finite double but too large
    // for a 32-bit float.
    if (!scale->is_number() || !std::isfinite(static_cast<float>(wide)))
      error = wrong_type("scale", *scale, "a 32-bit float");
    else
      c.scale = static_cast<float>(wide);
  }
  text("format", need("format"), c.format);
  unsigned64("bytes", need("bytes"), std::numeric_limits<std::uint64_t>::max(), c.bytes);
  text("key", need("key"), c.key);
  // The title may be missing and then stays empty, but unlike `editedAt` a null is refused, as it
  // is not a string.
  if (auto it = value.find("title"); it != value.end()) text("title", &*it, c.title);
  if (const Json* sync = need("sync"); sync && error.empty()) {
    if (!sync->is_boolean()) error = wrong_type("sync", *sync, "a boolean");
    else c.sync = sync->get<bool>();
  }
  if (!error.empty()) return tl::unexpected(error);
  // Copied only once the record is known to be good. append_record writes these back, so loading
  // and saving doesn't lose members added by another program.
  for (const auto& [name, member] : value.items())
    if (!known_member(name)) c.other.emplace(name, member);
  return c;
}

// A JSON string, with any byte that isn't UTF-8 replaced rather than refused.
std::string json_string(std::string_view text) {
  // With the default error handler dump throws on bytes that aren't UTF-8. The indent of -1 gives
  // compact text, and false leaves non-ASCII characters unescaped.
  return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The shortest text that reads back as the same 32-bit float, always with a fraction or an
// exponent.
std::string float_text(float value) {
  // JSON has no text for infinity or NaN, and an index holding one would not parse again.
  if (!std::isfinite(value)) value = 1.0f;
  char buffer[64];
  const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
  std::string text(buffer, end);
  // to_chars writes 2 as "2", which becomes "2.0" here; "1.5" and "1e+20" stay as they are.
  if (text.find_first_of(".eE") == std::string::npos) text += ".0";
  return text;
}

// Puts the text together by hand because a default nlohmann object sorts its members by name,
// which would lose the record's order.
void append_record(std::string& out, const Capture& c) {
  out += "{\"id\":";
  out += json_string(c.id);
  out += ",\"createdAt\":" + std::to_string(c.created_at);
  if (c.edited_at) out += ",\"editedAt\":" + std::to_string(*c.edited_at);
  out += ",\"device\":" + json_string(c.device);
  out += ",\"width\":" + std::to_string(c.width);
  out += ",\"height\":" + std::to_string(c.height);
  out += ",\"scale\":" + float_text(c.scale);
  out += ",\"format\":" + json_string(c.format);
  out += ",\"bytes\":" + std::to_string(c.bytes);
  out += ",\"key\":" + json_string(c.key);
  out += ",\"title\":" + json_string(c.title);
  out += c.sync ? ",\"sync\":true" : ",\"sync\":false";
  for (const auto& [name, value] : c.other)  // a std::map: ascending byte order
    out += "," + json_string(name) + ":" +
           value.dump(-1, ' ', false, Json::error_handler_t::replace);
  out += "}";
}

std::optional<fs::path> path_in(const fs::path& folder, std::string_view sub, std::string_view id,
                                std::string_view extension) {
  // Checked before joining, because joining an absolute path discards the folder on its left. The
  // permitted characters include neither a slash nor a dot.
  if (!valid_capture_id(id)) return std::nullopt;
  return folder / sub / (std::string(id) + std::string(extension));
}

}  // namespace

std::string history_error_text(const HistoryError& error) {
  using Kind = HistoryError::Kind;
  switch (error.kind) {
    case Kind::Io:
    case Kind::Image:
      return format("Couldn't keep the screenshot in Recent captures ({}).", error.detail);
    case Kind::NotKept: return "Couldn't keep the screenshot in Recent captures.";
    case Kind::Gone:
      return "That screenshot isn't in Recent captures anymore. It may have been cleared.";
  }
  // Reached only by a value outside the enum. With no default case in the switch, a compiler can
  // warn when a new kind is left out.
  return "Couldn't keep the screenshot in Recent captures.";
}

// The mutex is created on first use and is not recursive. add_capture_file holds it while it calls
// the load and save functions, so those must not lock it themselves.
std::mutex& history_lock() {
  static std::mutex lock;
  return lock;
}

bool valid_capture_id(std::string_view id) {
  // 16 random bytes encode to 22 characters and 32 bytes to 43, so ids made by add_capture_file
  // lie well inside the range.
  if (id.size() < 16 || id.size() > 43) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<fs::path> history_dir() {
  auto data = config::app_data_folder();
  if (!data) return std::nullopt;
  return *data / "history";
}

bool keep_history_enabled(shell::App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return true;
  auto keep = prefs->read([](const settings::Settings& s) { return s.keep_history; });
  return keep ? *keep : true;
}

std::optional<fs::path> history_image_path(const fs::path& folder, std::string_view id) {
  return path_in(folder, "images", id, ".png");
}

std::optional<fs::path> history_thumb_path(const fs::path& folder, std::string_view id) {
  return path_in(folder, "thumbs", id, ".webp");
}

tl::expected<std::vector<Capture>, std::string> parse_history_index(std::string_view text) {
  // The parser keeps the last of a repeated member, so repeats are caught as the keys go by:
  // one set of names per open object, the records being the objects right inside the array.
  std::vector<std::optional<std::set<std::string>>> open;
  std::optional<std::string> repeated;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open.emplace_back(std::set<std::string>{}); break;
      // An array gets an empty entry so that the size of `open` still equals the nesting depth.
      case Json::parse_event_t::array_start: open.emplace_back(std::nullopt); break;
      case Json::parse_event_t::object_end:
      case Json::parse_event_t::array_end:
        if (!open.empty()) open.pop_back();
        break;
      case Json::parse_event_t::key:
        // Depth 2 with a set on top is a record: the outer array plus one object. Repeats deeper
        // down, as in a nested object inside an unknown member, are not reported, and the parser
        // keeps the last value.
        if (open.size() == 2 && open.back() && !repeated &&
            !open.back()->insert(parsed.get<std::string>()).second)
          repeated = format("duplicate field `{}`", parsed.get<std::string>());
        break;
      case Json::parse_event_t::value: break;
    }
    // The callback only watches; returning false would make the parser drop the value.
    return true;
  };
  Json json;
  try {
    json = Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& e) {
    return tl::unexpected(std::string(e.what()));
  }
  if (repeated) return tl::unexpected(*repeated);
  if (!json.is_array()) return tl::unexpected(wrong_type("the index", json, "an array"));
  std::vector<Capture> list;
  list.reserve(json.size());
  for (const auto& value : json) {
    auto record = read_record(value);
    if (!record) return tl::unexpected(record.error());
    list.push_back(std::move(*record));
  }
  return list;
}

std::string history_index_text(const std::vector<Capture>& list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ",";
    append_record(out, list[i]);
  }
  out += "]";
  return out;
}

std::vector<Capture> load_history_index(const fs::path& folder) {
  const fs::path path = folder / kIndexName;
  auto text = read_whole_file(path);
  if (!text) return {};
  auto parsed = parse_history_index(*text);
  // Moving the file aside keeps its text from being overwritten by the caller's next save. It also
  // means that a load can change the folder.
  if (!parsed) {
    log::warn("tessarune_lib::history", "history index: {}", parsed.error());
    (void)move_aside_bad_file(path);
    return {};
  }
  std::vector<Capture> list = std::move(*parsed);
  std::erase_if(list, [](const Capture& c) { return !valid_capture_id(c.id); });
  // history_overflow takes position 0 as the newest, so this order decides which captures survive.
  std::stable_sort(list.begin(), list.end(),
                   [](const Capture& a, const Capture& b) { return a.created_at > b.created_at; });
  return list;
}

// Writes the list exactly as given, neither sorted nor cut to the limits; the caller applies
// history_overflow and remove_from_index first.
tl::expected<void, HistoryError> save_history_index(const fs::path& folder,
                                                    const std::vector<Capture>& list) {
  auto written = write_file_atomically(folder / kIndexName, history_index_text(list));
  if (!written)
    return tl::unexpected(
        HistoryError{HistoryError::Kind::Io, os_error_text(written.error().code.value())});
  return {};
}

// Returns copies of the ids and leaves the list alone, because the caller needs them again after
// the save to delete the files. The list must already be newest first.
std::vector<std::string> history_overflow(const std::vector<Capture>& list) {
  std::vector<std::string> drop;
  std::uint64_t total = 0;
  bool over = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const std::uint64_t bytes = list[i].bytes;
    // The sum stops at the largest 64-bit value. Sizes come from the index and can be any unsigned
    // number; a sum that wrapped would fall back under the limit.
    total = bytes > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + bytes;
    if (total > kHistoryMaxBytes) over = true;
    // Sizes of 300,000,000, 300,000,000 and 1,000 reach 600,000,000 at the second record, so the
    // second and third are dropped, however small the third is. A first record over the limit by
    // itself stays, and all after it go.
    if (i > 0 && (i >= kHistoryMaxCaptures || over)) drop.push_back(list[i].id);
  }
  return drop;
}

void remove_from_index(std::vector<Capture>& list, const std::vector<std::string>& ids) {
  // The set only borrows the text of `ids`, so these must not be strings inside `list`, which
  // erase_if moves about.
  const std::set<std::string_view> gone(ids.begin(), ids.end());
  std::erase_if(list, [&](const Capture& c) { return gone.contains(c.id); });
}

void remove_capture_files(const fs::path& folder, std::string_view id) {
  // The error_code overloads keep remove from throwing on file system errors, so a failure on the
  // image doesn't stop the thumbnail's removal. An invalid id gives no path and deletes nothing.
  std::error_code ignored;
  if (auto image = history_image_path(folder, id)) fs::remove(*image, ignored);
  if (auto thumb = history_thumb_path(folder, id)) fs::remove(*thumb, ignored);
}

tl::expected<std::vector<std::uint8_t>, HistoryError> random_vec(std::size_t n) {
  std::vector<std::uint8_t> bytes(n);
  // RAND_bytes takes an int, so n must not exceed 2147483647, and it returns 1 only on success.
  if (n > 0 && RAND_bytes(bytes.data(), static_cast<int>(n)) != 1)
    return tl::unexpected(HistoryError{HistoryError::Kind::NotKept, {}});
  return bytes;
}

std::string base64url_encode(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // The exact length, 4n / 3 rounded up: 16 bytes give 66 / 3 = 22 characters.
  out.reserve((bytes.size() * 4 + 2) / 3);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes make 24 bits, read as four 6-bit indexes from the top: FB EF FF gives 62, 62,
    // 63, 63, which is "--__".
    const std::uint32_t v =
        std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    out += kAlphabet[v >> 6 & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left gives two characters and two bytes give three, the missing low bits being zero:
  // FF alone gives indexes 63 and 48, "_w".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18 & 63];
    out += kAlphabet[v >> 12 & 63];
    if (rest == 2) out += kAlphabet[v >> 6 & 63];
  }
  return out;
}

}  // namespace tr::library
