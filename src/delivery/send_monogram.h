// The one- and two-letter monograms of Send-to applications and the letters-only key that names
// are compared by. Pure functions; any thread; nothing fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tr::delivery {

// The first letter or digit of the name upper-cased (full mapping), and for count 2 the next
// one lower-cased; "·" when the name has none. Notepad++ gives "N" and "No"; 7-Zip "7" and "7z".
std::string app_monogram(std::string_view name, int count);

// One tile of a list whose monograms must tell applications apart.
struct MonogramSlot {
  std::string name;
  std::string monogram;
  bool user_added = false;
};

// Gives a user-added application the two-letter monogram when an earlier tile, or a built-in
// one anywhere in the list, already shows its monogram. Built-in tiles never change; a changed
// monogram is not checked again.
void spread_monograms(std::vector<MonogramSlot>& slots);

// The letters and digits of the text, each lower-cased (full mapping), in order:
// "Visual Studio Code" gives "visualstudiocode".
std::string match_key(std::string_view text);

}  // namespace tr::delivery
