// System-wide keyboard shortcuts: accelerator texts, their parsed form, and the facility that
// registers them with the desktop and reports their key presses.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"

namespace tr::platform {

// Modifier bits of an accelerator.
enum class Modifier : std::uint8_t { Control = 1, Alt = 2, Shift = 4, Super = 8 };

constexpr std::uint8_t operator|(Modifier a, Modifier b) {
  return static_cast<std::uint8_t>(static_cast<std::uint8_t>(a) | static_cast<std::uint8_t>(b));
}
constexpr bool has_modifier(std::uint8_t set, Modifier m) {
  return (set & static_cast<std::uint8_t>(m)) != 0;
}

// A parsed accelerator: its modifier set, its key (the canonical W3C `KeyboardEvent.code`
// name, e.g. "KeyA", "PrintScreen") and the numeric id derived from the two. Texts spelled
// differently but meaning the same keys parse to equal accelerators.
struct Accelerator {
  std::uint8_t modifiers = 0;
  std::string key;
  std::uint32_t id = 0;
  bool operator==(const Accelerator&) const = default;
};

// Reads an accelerator text: tokens joined by "+", blanks around a token ignored, tokens
// compared without regard to case. Modifiers: Control ("Control", "Ctrl", "CmdOrCtrl",
// "CmdOrControl", "CommandOrCtrl", "CommandOrControl"), Alt ("Alt", "Option"), Shift, Super
// ("Super", "Cmd", "Command"); exactly one key token, a W3C key code name. The failure says
// what is wrong with the text (for logs). Pure; any thread.
Result<Accelerator> parse_accelerator(std::string_view text);

// The accelerator in canonical spelling: modifiers in the order Control, Alt, Shift, Super,
// then the key, joined by "+" ("Control+Shift+KeyS"). Pure; any thread.
std::string accelerator_text(const Accelerator& accelerator);

enum class KeyState { Pressed, Released };

// The desktop's global-shortcut facility. Main thread only: every method, and the handler,
// which the facility calls from the main loop. Failures are the facility's own sentences.
class GlobalShortcuts {
 public:
  using Handler = std::function<void(const Accelerator& accelerator, KeyState state)>;

  virtual ~GlobalShortcuts() = default;

  // Parses a text for this facility: parse_accelerator, and the key must exist on the
  // keyboard the facility serves.
  virtual Result<Accelerator> parse(std::string_view text) const { return parse_accelerator(text); }

  // Starts reporting the accelerator. Fails when it is registered already or when another
  // program holds the key combination; a failed registration leaves nothing behind.
  virtual Status register_accelerator(const Accelerator& accelerator) = 0;
  // Stops reporting the accelerator; one that is not registered fails.
  virtual Status unregister_accelerator(const Accelerator& accelerator) = 0;
  // Stops reporting every accelerator this facility registered.
  virtual Status unregister_all() = 0;

  // The one handler of every registered accelerator: a press, and its release. Holding the
  // keys down reports one press, not a press per auto-repeat.
  virtual void set_handler(Handler handler) = 0;
};

// The facility of this platform, on its own connection to the desktop. Main thread.
Result<std::unique_ptr<GlobalShortcuts>> create_global_shortcuts();

}  // namespace tr::platform
