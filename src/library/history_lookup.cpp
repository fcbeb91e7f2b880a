// STAND-IN until the Recent captures store lands (see the header).

#include "library/history_lookup.h"

#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "config/data_folder.h"

namespace tr::library {

// Length is counted in bytes, so a 15-byte id fails before its characters are looked at. With no
// dot, slash or backslash accepted, an id stays a single path component.
bool valid_capture_id(std::string_view id) {
  if (id.size() < 16 || id.size() > 43) return false;
  for (const char c : id) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

std::optional<std::filesystem::path> history_dir() {
  auto data = config::app_data_folder();
  if (!data) return std::nullopt;
  return *data / "history";
}

std::vector<Capture> load_history_index(const std::filesystem::path& folder) {
  std::ifstream in(folder / "index.json", std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  // With exceptions turned off, broken text gives a discarded value, which is not an array and so
  // ends as an empty list.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_array()) return {};
  std::vector<Capture> out;
  for (const auto& record : json) {
    // A record of the wrong shape empties the whole list, even after good ones were read, whereas
    // a well-formed record with an invalid id is merely skipped below.
    if (!record.is_object()) return {};
    const auto id = record.find("id");
    const auto scale = record.find("scale");
    if (id == record.end() || !id->is_string() || scale == record.end() || !scale->is_number())
      return {};
    Capture capture{id->get<std::string>(), scale->get<float>()};
    if (valid_capture_id(capture.id)) out.push_back(std::move(capture));
  }
  return out;
}

std::optional<std::filesystem::path> history_image_path(const std::filesystem::path& folder,
                                                        std::string_view id) {
  // Whether the image exists is not checked here.
  if (!valid_capture_id(id)) return std::nullopt;
  return folder / "images" / (std::string(id) + ".png");
}

}  // namespace tr::library
