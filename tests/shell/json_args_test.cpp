// Large request bodies full of repeated keys: the last value of a key still wins and every
// repeat is noted, with work that grows with the body, not with its square.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "shell/json_args.h"

namespace tr::shell {
namespace {

struct Body {
  std::string text;
  std::size_t keys = 0;  // every key the body gives, repeats included
};

// {"a": {"k0": 0, "k0": 1, "k1": 0, "k1": 1, ...}}
Body one_object_repeating_every_key(int count) {
  Body body{R"({"a":{)", 0};
  for (int i = 0; i < count; ++i) {
    const std::string key = "\"k" + std::to_string(i) + "\":";
    body.text += key + "0," + key + "1,";
    body.keys += 2;
  }
  body.text.back() = '}';
  body.text += '}';
  ++body.keys;
  return body;
}

// {"l": [{"x": 0, "x": 1}, {"x": 0, "x": 1}, ...]}
Body many_objects_each_repeating_a_key(int count) {
  Body body{R"({"l":[)", 1};
  for (int i = 0; i < count; ++i) {
    body.text += R"({"x":0,"x":1},)";
    body.keys += 2;
  }
  body.text.back() = ']';
  body.text += '}';
  return body;
}

// {"r": {"q": {"z": 0, "z": 0}}, "r": {"q": {"z": 1, "z": 1}}, ...}: each value of the repeated
// member holds notes of its own, which go when the next value replaces it.
Body a_member_replaced_again_and_again(int count) {
  Body body{"{", 0};
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    body.text += R"("r":{"q":{"z":)" + n + R"(,"z":)" + n + "}},";
    body.keys += 4;
  }
  body.text.back() = '}';
  return body;
}

TEST(ParseArgsJson, RepeatedKeysCostWorkInProportionToTheBody) {
  struct Case {
    const char* what;
    Body body;
    std::function<void(const Json&)> check;
  };
  constexpr int kCount = 40000;  // bodies of 0.5 to 1.2 MB
  const std::vector<Case> cases = {
      {"one object repeating every key", one_object_repeating_every_key(kCount),
       [](const Json& parsed) {
         EXPECT_EQ(parsed["a"].size(), static_cast<std::size_t>(kCount));
         EXPECT_EQ(parsed["a"]["k0"], 1);
         EXPECT_EQ(parsed["a"]["k" + std::to_string(kCount - 1)], 1);
         const Json& keys = parsed[kRepeatedKeys]["/a"];
         ASSERT_EQ(keys.size(), static_cast<std::size_t>(kCount));
         EXPECT_EQ(keys.front(), "k0");
         EXPECT_EQ(keys[12345], "k12345");
         EXPECT_EQ(parsed[kRepeatedKeys].size(), 1u);
       }},
      {"many objects each repeating a key", many_objects_each_repeating_a_key(kCount),
       [](const Json& parsed) {
         ASSERT_EQ(parsed["l"].size(), static_cast<std::size_t>(kCount));
         EXPECT_EQ(parsed["l"][kCount - 1]["x"], 1);
         const Json& notes = parsed[kRepeatedKeys];
         EXPECT_EQ(notes.size(), static_cast<std::size_t>(kCount));
         EXPECT_EQ(notes["/l/0"], Json::array({"x"}));
         EXPECT_EQ(notes["/l/" + std::to_string(kCount - 1)], Json::array({"x"}));
       }},
      {"a member replaced again and again", a_member_replaced_again_and_again(kCount),
       [](const Json& parsed) {
         EXPECT_EQ(parsed["r"]["q"]["z"], kCount - 1);
         EXPECT_EQ(parsed[kRepeatedKeys], Json::parse(R"({"": ["r"], "/r/q": ["z"]})"));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto parsed = parse_args_json(c.body.text);
    ASSERT_TRUE(parsed.has_value());
    c.check(*parsed);
    // A few notes and keys looked at per key of the body; a parse that compared each repeat
    // with the repeats before it would look at hundreds of millions.
    EXPECT_LE(last_parse_note_steps(), 8 * c.body.keys) << c.body.text.size() << " bytes";
  }
}

}  // namespace
}  // namespace tr::shell
