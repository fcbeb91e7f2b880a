// The toast's share-link state.
#pragma once

#include <optional>
#include <string>

namespace tr::library {

// A fresh state is Idle, with no link, expiry or error text and with the password flag off.
struct ShareState {
  enum class Phase { Idle, Creating, Ready, Failed };
  Phase phase = Phase::Idle;
  std::optional<std::string> link;
  std::optional<std::string> expiry;
  bool password = false;
  std::optional<std::string> error;
};

}  // namespace tr::library
