/*
 * Turns the stored Send-to list into what the menu shows. Normalising drops unknown and repeated
 * entries and appends missing built-ins; resolving finds each name, monogram and launch path.
 * Hidden, removed and uninstalled entries then fall out, and the monograms of those left are
 * spread apart. The order of the stored list carries through to the menu.
 */
#include "delivery/send_apps.h"

#include <set>
#include <system_error>

#include <nlohmann/json.hpp>

#include "base/text.h"
#include "delivery/send_monogram.h"
#include "platform/installed_apps.h"

namespace tr::delivery {

using settings::SendEntry;

const BuiltinApp* builtin_app(std::string_view id) {
  for (const auto& app : DEFAULT_SEND_APPS)
    if (app.id == id) return &app;
  return nullptr;
}

bool is_user_added(const SendEntry& entry) {
  return starts_with(entry.id, kCustomPrefix) && entry.path.has_value();
}

std::vector<SendEntry> stored_send_apps(settings::Prefs& prefs) {
  auto copy = prefs.read([](const settings::Settings& s) { return s.send_apps; });
  return copy ? std::move(*copy) : std::vector<SendEntry>{};
}

std::vector<SendEntry> normalise_send_apps(const std::vector<SendEntry>& stored) {
  std::vector<SendEntry> out;
  std::set<std::string, std::less<>> kept;
  for (const auto& entry : stored) {
    const bool known = builtin_app(entry.id) != nullptr ||
                       (starts_with(entry.id, kCustomPrefix) && entry.path.has_value());
    // The id is claimed only by a usable entry: if custom-1 comes first without a path and again
    // with one, the second is kept.
    if (!known || !kept.insert(entry.id).second) continue;
    out.push_back(entry);
  }
  for (const auto& app : DEFAULT_SEND_APPS) {
    // Hidden and removed built-ins are still in kept, so they are not appended again as fresh,
    // visible entries.
    if (kept.count(app.id)) continue;
    SendEntry added;
    added.id = std::string(app.id);
    out.push_back(std::move(added));
  }
  return out;
}

ResolvedApp resolve_send_app(const SendEntry& entry) {
  ResolvedApp out;
  if (const BuiltinApp* app = builtin_app(entry.id)) {
    out.name = std::string(app->name);
    out.monogram = std::string(app->monogram);
    out.launch_path = platform::find_installed_app(app->name);
    return out;
  }
  out.name = entry.name.value_or("App");
  out.monogram = app_monogram(out.name, 1);
  if (entry.path) {
    std::error_code error;
    // A failed check returns false here, so the app counts as not installed.
    if (std::filesystem::exists(*entry.path, error)) out.launch_path = *entry.path;
  }
  return out;
}

std::optional<SendApp> resolve_send_app_entry(const SendEntry& entry) {
  ResolvedApp resolved = resolve_send_app(entry);
  if (!resolved.launch_path) return std::nullopt;
  return SendApp{entry.id, std::move(resolved.name), std::move(resolved.monogram)};
}

std::vector<SendApp> send_apps_of(const std::vector<SendEntry>& stored) {
  std::vector<SendApp> apps;
  for (const auto& entry : normalise_send_apps(stored)) {
    if (entry.hidden || entry.removed) continue;
    if (auto app = resolve_send_app_entry(entry)) apps.push_back(std::move(*app));
  }
  std::vector<MonogramSlot> slots;
  for (const auto& app : apps)
    slots.push_back({app.name, app.monogram, starts_with(app.id, kCustomPrefix)});
  // Spreading comes after the filter, so apps that are not shown take no letters. Slots and apps
  // share their order, which lets the index copy the results back.
  spread_monograms(slots);
  for (std::size_t i = 0; i < apps.size(); ++i) apps[i].monogram = slots[i].monogram;
  return apps;
}

std::string send_apps_json(const std::vector<SendApp>& apps) {
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const auto& app : apps)
    out.push_back({{"id", app.id}, {"name", app.name}, {"monogram", app.monogram}});
  // The replace handler swaps invalid UTF-8 in a stored name for a replacement character, where
  // the default would throw; -1 keeps the text on one line.
  return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace tr::delivery
