/*
 * Turns an argument list into one action. The walk goes left to right, gathering a mode and a
 * delay that later options overwrite, while the settings, benchmark and MCP words can end it at
 * once. What was gathered becomes an action only after the last argument, and a delay wins over an
 * immediate capture.
 */
#include "app/cli.h"

#include <limits>

#include "base/text.h"

namespace tr::app {

using settings::CaptureMode;

std::optional<CaptureMode> parse_capture_mode(std::optional<std::string_view> word) {
  if (!word) return std::nullopt;
  const std::string lower = ascii_lower(*word);
  if (lower == "region" || lower == "area") return CaptureMode::Region;
  if (lower == "window") return CaptureMode::Window;
  if (lower == "full" || lower == "fullscreen" || lower == "screen") return CaptureMode::Full;
  return std::nullopt;
}

namespace {

// A delay value: trailing 's' letters dropped, an unsigned 32-bit decimal with an optional
// leading '+', clamped to 1..60; nothing when it is not such a number.
std::optional<std::uint32_t> parse_delay_seconds(std::string_view text) {
  while (!text.empty() && text.back() == 's') text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint64_t>(c - '0');
    // Checked after each digit, so the 64-bit number can't overflow however long the text is.
    if (number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  }
  // So 0 becomes 1 and 90 becomes 60, but 4294967296 was already refused above as no number.
  if (number == 0) return 1;
  if (number > 60) return 60;
  return static_cast<std::uint32_t>(number);
}

}  // namespace

CliAction parse_cli(const std::vector<std::string>& args) {
  std::optional<CaptureMode> mode;
  std::optional<std::uint32_t> delay;

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const auto equals = arg.find('=');
    const std::string_view name = arg.substr(0, equals);
    std::optional<std::string_view> inline_value;
    if (equals != std::string_view::npos) inline_value = arg.substr(equals + 1);

    // The option's value: inline, else the next argument unless it looks like an option.
    auto take_value = [&]() -> std::optional<std::string_view> {
      if (inline_value) return inline_value;
      // An argument starting with '-' is left for the loop: "--capture --delay 5" gives a region
      // capture after 5 seconds.
      if (i + 1 < args.size() && (args[i + 1].empty() || args[i + 1][0] != '-')) {
        // Moves the loop past the value, so that it isn't read again as an option.
        ++i;
        return std::string_view(args[i]);
      }
      return std::nullopt;
    };

    if (name == "-c" || name == "--capture") {
      mode = parse_capture_mode(take_value()).value_or(CaptureMode::Region);
    } else if (name == "-d" || name == "--delay") {
      const auto value = take_value();
      // A missing or unreadable value also clears an earlier delay: "-d 5 -d x" ends with none.
      delay = value ? parse_delay_seconds(*value) : std::nullopt;
    } else if (name == "--settings") {
      // Order counts: "--settings -c" opens the settings, "-c --settings" captures a region.
      if (!mode && !delay) return CliAction::OpenSettings{};
    } else if (name == "--benchmark") {
      return CliAction::Benchmark{};
    } else if (name == "mcp" || name == "--mcp") {
      if (i == 0) return CliAction::Mcp{};
    }
  }

  if (delay) return CliAction::DelayedCapture{mode.value_or(CaptureMode::Region), *delay};
  if (mode) return CliAction::CaptureNow{*mode};
  return CliAction::None{};
}

bool asks_for_help(const std::vector<std::string>& args) {
  for (const auto& arg : args)
    if (arg == "-h" || arg == "--help") return true;
  return false;
}

}  // namespace tr::app
