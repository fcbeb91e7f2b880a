// The command line: what a start of the program asks for. Pure functions; any thread; bad
// arguments never fail, they are ignored or fall back to a default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "settings/capture_mode.h"

// X11 defines a macro named None; keep this header usable next to it.
#pragma push_macro("None")
#undef None

namespace tr::app {

// What one command line asked for. A small value, copied freely.
struct CliAction {
  struct CaptureNow {
    settings::CaptureMode mode = settings::CaptureMode::Region;
    bool operator==(const CaptureNow&) const = default;
  };
  struct DelayedCapture {
    settings::CaptureMode mode = settings::CaptureMode::Region;
    std::uint32_t seconds = 1;  // 1 to 60
    bool operator==(const DelayedCapture&) const = default;
  };
  struct OpenSettings {
    bool operator==(const OpenSettings&) const = default;
  };
  struct Benchmark {
    bool operator==(const Benchmark&) const = default;
  };
  struct Mcp {
    bool operator==(const Mcp&) const = default;
  };
  struct None {
    bool operator==(const None&) const = default;
  };

  std::variant<None, CaptureNow, DelayedCapture, OpenSettings, Benchmark, Mcp> value;

  CliAction() = default;
  template <class T>
  CliAction(T alternative) : value(std::move(alternative)) {}  // NOLINT: implicit on purpose

  template <class T>
  bool is() const { return std::holds_alternative<T>(value); }
  template <class T>
  const T* get_if() const { return std::get_if<T>(&value); }

  bool operator==(const CliAction&) const = default;
};

inline constexpr std::string_view kUsageLine =
    "Usage: tessarune [--capture region|window|full] [--delay SECONDS] [--settings] "
    "[--benchmark] | mcp";

// Reads the arguments (without the program path) left to right into one action.
CliAction parse_cli(const std::vector<std::string>& args);

// "region"/"area", "window", "full"/"fullscreen"/"screen", in any ASCII case; else nothing.
std::optional<settings::CaptureMode> parse_capture_mode(std::optional<std::string_view> word);

// True when any argument is exactly "-h" or "--help".
bool asks_for_help(const std::vector<std::string>& args);

}  // namespace tr::app

#pragma pop_macro("None")
