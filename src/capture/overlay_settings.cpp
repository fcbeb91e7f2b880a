/*
 * Collects what an overlay page needs at its start: user settings, the display list and the facts
 * of the grab, joined into one record. Settings are read in groups, and a group that can't be read
 * falls back to its defaults without touching the others. A missing settings store or display list
 * therefore still gives a usable record.
 */
#include "capture/overlay_settings.h"

#include <string_view>

#include "platform/screen.h"
#include "settings/prefs.h"
#include "settings/settings_access.h"

namespace tr::capture {

namespace {

// The host (and port) of an address: what lies between "//" and the next '/', '?' or '#'.
std::string url_authority(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  // The path is cut off before '@' is searched for, so an '@' in a path or query is not mistaken
  // for the end of a user part. Without any of these characters the whole text stays.
  url = url.substr(0, url.find_first_of("/?#"));
  // Drops a user name and password, which would otherwise appear in the overlay: "user@host:80"
  // gives "host:80".
  if (auto at = url.rfind('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  return std::string(url);
}

// Empty text counts as blank too, since nothing is found in it.
bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::string ai_provider_label(const settings::AiConfig& ai) {
  using settings::AiKind;
  switch (ai.kind) {
    case AiKind::Off: return "Off";
    case AiKind::Local:
      return ai.local_server == settings::LocalServer::LmStudio ? "LM Studio on this computer"
                                                                : "Ollama on this computer";
    case AiKind::Claude: return "Claude, with your API key";
    case AiKind::OpenAi:
      if (blank(ai.base_url)) return "OpenAI, with your API key";
      return url_authority(ai.base_url) + ", with your API key";
    case AiKind::Command: return "your command";
  }
  // Reached only when `kind` holds a value outside the cases above.
  return "Off";
}

OverlaySettings read_overlay_settings(shell::App& app) {
  OverlaySettings out;
  auto prefs = app.state<settings::Prefs>();
  if (prefs) {
    auto first = prefs->read([&](const settings::Settings& s) {
      out.auto_copy = s.auto_copy;
      out.send_paste = s.send_paste;
      out.toolbar_look = s.toolbar_look;
      out.sound = s.sound;
      if (s.ai.kind != settings::AiKind::Off) out.ai = ai_provider_label(s.ai);
      return true;
    });
    // Has to come before the values below are filled in, because it replaces the whole record.
    if (!first) out = OverlaySettings{};
  }
  out.save_format = settings::current_save_format(app);
  out.compression = settings::current_compression(app);
  out.max_file_bytes = settings::current_max_file_bytes(app, std::nullopt);
  if (prefs) {
    auto expiry = prefs->read([](const settings::Settings& s) { return s.share_link_expiry; });
    if (expiry) out.share_link_expiry = *expiry;
    auto look = prefs->read([&](const settings::Settings& s) {
      out.toolbar = s.toolbar;
      out.modebar = s.modebar;
      out.colors = s.colors;
      out.custom_color = s.custom_color;
      return true;
    });
    // Resets only this group, so the values gathered so far survive.
    if (!look) {
      out.toolbar = out.modebar = settings::Layout{};
      out.colors = settings::default_colors();
      out.custom_color.reset();
    }
  }
  return out;
}

PendingCapture build_pending_capture(shell::App& app, const CaptureInfo& info, settings::CaptureMode mode,
                                     const ScreenRect& bounds, const std::optional<Point>& point,
                                     std::uint64_t generation) {
  const OverlaySettings settings = read_overlay_settings(app);
  // Stays empty when listing fails, which keeps "unknown" distinct from a list with no displays.
  std::optional<std::vector<platform::DisplayInfo>> displays;
  if (auto listed = platform::list_displays()) displays = std::move(*listed);
  return make_pending_capture(settings, displays, info, mode, bounds, point, generation);
}

bool include_cursor(shell::App& app) {
  auto prefs = app.state<settings::Prefs>();
  if (!prefs) return false;
  auto on = prefs->read([](const settings::Settings& s) { return s.include_cursor; });
  // Both the read and the setting itself must succeed: a failed read counts as off.
  return on && *on;
}

}  // namespace tr::capture
