#include "delivery/send_monogram.h"

#include <gtest/gtest.h>

namespace tr::delivery {
namespace {

TEST(SendMonogram, TakesTheFirstLettersOrDigitsWithTheirFullCaseMappings) {
  struct Case {
    const char* name;
    int count;
    const char* monogram;
  };
  const Case cases[] = {
      {"Notepad++", 1, "N"},
      {"Notepad++", 2, "No"},
      {"7-Zip", 1, "7"},
      {"7-Zip", 2, "7z"},
      {"  (ChatGPT)", 1, "C"},
      {"ßeta", 1, "SS"},
      {"Éclair", 2, "Éc"},
      {"x", 2, "X"},
      {"-- ! --", 1, "\u00B7"},
      {"", 2, "\u00B7"},
      {"ĳsselmeer", 1, "Ĳ"},
      {"日本語", 2, "日本"},
      {"Ⅻ clock", 1, "Ⅻ"},
      {"a\xff" "b", 2, "Ab"},  // an invalid byte is no letter
  };
  for (const auto& c : cases)
    EXPECT_EQ(app_monogram(c.name, c.count), c.monogram) << c.name << " " << c.count;
}

TEST(SendMonogram, UserAddedTilesThatRepeatAMonogramGetTwoLetters) {
  struct Case {
    std::vector<MonogramSlot> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      // Against a built-in, wherever it stands.
      {{{"Claude", "C", false}, {"Chrome", "C", true}}, {"C", "Ch"}},
      {{{"Copilot", "C", true}, {"Claude", "C", false}}, {"Co", "C"}},
      // Two added ones: only the later changes.
      {{{"Notes", "N", true}, {"Notion", "N", true}}, {"N", "No"}},
      // A changed monogram is not checked again: both keep "No".
      {{{"Notes", "N", true}, {"Notion", "N", true}, {"Nova", "N", true}}, {"N", "No", "No"}},
      // Built-ins never change, not even against each other.
      {{{"Codex", "X", false}, {"Xylo", "X", false}}, {"X", "X"}},
      {{{"Zed", "Z", true}}, {"Z"}},
  };
  for (const auto& c : cases) {
    auto slots = c.in;
    spread_monograms(slots);
    std::vector<std::string> got;
    for (const auto& slot : slots) got.push_back(slot.monogram);
    EXPECT_EQ(got, c.out) << c.in.front().name;
  }
}

TEST(SendMonogram, MatchKeyKeepsLowerCasedLettersAndDigits) {
  EXPECT_EQ(match_key("Visual Studio Code"), "visualstudiocode");
  EXPECT_EQ(match_key("/opt/my-app.v2"), "optmyappv2");
  EXPECT_EQ(match_key("İstanbul"), "i\u0307stanbul");
  EXPECT_EQ(match_key("++ --"), "");
}

}  // namespace
}  // namespace tr::delivery
