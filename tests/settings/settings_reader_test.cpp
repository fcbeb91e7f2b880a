/*
 * Holds two readers of settings to one set of rules: one takes a parsed JSON value, the other
 * takes the text itself. Both run over the shared table from cases(), so a rule changed in one
 * reader alone shows up as a failure. The text reader also sees what a parsed value has lost,
 * namely positions, syntax faults and repeated keys, and has its own table for these. The
 * remaining tests cover array length, nesting depth, escapes, command arguments, single
 * enumerations and plain JSON. Failure sentences are compared literally, so rewording one means
 * changing its rows here.
 */
#include "settings/settings_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "settings/settings_json.h"
#include "shell/json_args.h"

namespace tr::settings {
namespace {

using nlohmann::json;

// Input without a shortcutsVersion reads as version 0, not as the version a new record carries, so
// that migrate_shortcuts can tell an old record from a current one.
Settings defaults_v0() {
  Settings s;
  s.shortcuts_version = 0;
  return s;
}

// One input for both readers: what it reads as, or the failure of the value reader (the text
// reader gives the same text followed by its position).
struct Case {
  std::string input;
  // Null in the rows that fail, where it is not called.
  std::function<void(Settings&)> expected;  // applied to the defaults with version 0
  std::string failure;                      // empty: the input reads
};

// Unknown keys are skipped, and a key in the wrong case counts as unknown, so AutoCopy changes
// nothing. Records may also come as arrays, read by position: [true, "dark"] sets auto_copy and
// then theme, and fields past the end keep their defaults. Null clears an optional field such as a
// single shortcut, but fails for a whole record or for language. An enumeration is a text or an
// object with one key whose value is null.
const std::vector<Case>& cases() {
  // Reading checks types, not sense: the colour #zzzzzz and the size 4294967295 are read as given,
  // and normalize_settings deals with them later. A u32 must be written as an integer, so 10.0
  // fails although its value is whole, and 4294967296 fails for being one past the maximum. In
  // sendApps the id is the one field an entry cannot omit; an empty object-like array therefore
  // fails with length 0.
  static const std::vector<Case> table = {
      {"{}", [](Settings&) {}, ""},
      {"[]", [](Settings&) {}, ""},
      {R"({"autoCopy": false, "foo": {"deep": [1, 2]}})", [](Settings& s) { s.auto_copy = false; }, ""},
      {R"({"AutoCopy": false})", [](Settings&) {}, ""},
      {R"({"colour":"red","autoCopy":false})", [](Settings& s) { s.auto_copy = false; }, ""},
      {R"({"theme":"Dark"})", nullptr, "unknown variant `Dark`, expected one of `system`, `light`, `dark`"},
      {R"({"theme":{"dark":null}})", [](Settings& s) { s.theme = Theme::Dark; }, ""},
      {R"({"theme":{"dark":1}})", nullptr, "invalid type: integer `1`, expected unit"},
      {R"({"theme":{}})", nullptr, "invalid value: map, expected map with a single key"},
      {R"({"theme":{"dark":null,"light":null}})", nullptr, "invalid value: map, expected map with a single key"},
      {R"({"theme":7})", nullptr, "invalid type: integer `7`, expected string or map"},
      {R"({"theme":"purple"})", nullptr, "unknown variant `purple`, expected one of `system`, `light`, `dark`"},
      {R"({"ai":{"localServer":"lmstudio"}})", nullptr, "unknown variant `lmstudio`, expected `ollama` or `lm-studio`"},
      {R"({"ai":{"kind":"open-ai","model":"m"}})", [](Settings& s) { s.ai.kind = AiKind::OpenAi; s.ai.model = "m"; }, ""},
      {R"({"maxFileSize":10.0})", nullptr, "invalid type: floating point `10.0`, expected u32"},
      {R"({"maxFileSize":2.5})", nullptr, "invalid type: floating point `2.5`, expected u32"},
      {R"({"maxFileSize":null})", [](Settings&) {}, ""},
      {R"({"maxFileSize":-1})", nullptr, "invalid value: integer `-1`, expected u32"},
      {R"({"maxFileSize":4294967296})", nullptr, "invalid value: integer `4294967296`, expected u32"},
      {R"({"maxFileSize":4294967295})", [](Settings& s) { s.max_file_size = 4294967295u; }, ""},
      {R"({"maxFileSize":"5"})", nullptr, "invalid type: string \"5\", expected u32"},
      {R"({"agents":{"count":0,"keep":"all"}})", [](Settings& s) { s.agents.count = 0; s.agents.keep = AgentsKeep::All; }, ""},
      {R"({"agents":[true]})", [](Settings& s) { s.agents.enabled = true; }, ""},
      {R"({"shortcuts":{"window":null}})", [](Settings& s) { s.shortcuts.window.reset(); }, ""},
      {R"({"shortcuts":{"region":null}})", [](Settings& s) { s.shortcuts.region.reset(); }, ""},
      {R"({"shortcuts":["A"]})", [](Settings& s) { s.shortcuts.region = "A"; }, ""},
      {R"({"shortcuts":null})", nullptr, "invalid type: null, expected struct Shortcuts"},
      {R"({"shortcuts":{"window":5}})", nullptr, "invalid type: integer `5`, expected a string"},
      {R"({"toolbar":"power"})", nullptr, "invalid type: string \"power\", expected struct Layout"},
      {R"({"agents":false})", nullptr, "invalid type: boolean `false`, expected struct AgentsConfig"},
      {R"({"ai":[]})", [](Settings&) {}, ""},
      {R"({"ai":1.5})", nullptr, "invalid type: floating point `1.5`, expected struct AiConfig"},
      {R"({"sendApps":[{"hidden":true}]})", nullptr, "missing field `id`"},
      {R"({"sendApps":[[]]})", nullptr, "invalid length 0, expected struct SendEntry with 5 elements"},
      {R"({"sendApps":[["claude"]]})", [](Settings& s) { s.send_apps = {SendEntry{.id = "claude"}}; }, ""},
      {R"({"sendApps":[{"id":"a","removed":true,"name":null,"path":"/x"}]})",
       [](Settings& s) { s.send_apps = {{"a", false, true, std::nullopt, "/x"}}; }, ""},
      {R"({"sendApps":[{"id":"a","path":5}]})", nullptr, "invalid type: integer `5`, expected path string"},
      {R"({"sendApps":[7]})", nullptr, "invalid type: integer `7`, expected struct SendEntry"},
      {R"({"sendApps":{}})", nullptr, "invalid type: map, expected a sequence"},
      {R"({"saveDir":"/home/x"})", [](Settings& s) { s.save_dir = "/home/x"; }, ""},
      {R"({"saveDir":false})", nullptr, "invalid type: boolean `false`, expected path string"},
      {R"({"language":null})", nullptr, "invalid type: null, expected a string"},
      {R"({"customColor":null})", [](Settings&) {}, ""},
      {R"({"colors":["#zzzzzz"]})", [](Settings& s) { s.colors = {"#zzzzzz"}; }, ""},
      {R"({"colors":["a",1]})", nullptr, "invalid type: integer `1`, expected a string"},
      {R"({"autoCopy":"yes"})", nullptr, "invalid type: string \"yes\", expected a boolean"},
      {R"({"autoCopy":0})", nullptr, "invalid type: integer `0`, expected a boolean"},
      {R"({"shortcutsVersion":1})", [](Settings& s) { s.shortcuts_version = 1; }, ""},
      {R"([true, "dark"])", [](Settings& s) { s.theme = Theme::Dark; }, ""},
      {"[false]", [](Settings& s) { s.auto_copy = false; }, ""},
      {R"("text")", nullptr, "invalid type: string \"text\", expected struct Settings"},
      {"null", nullptr, "invalid type: null, expected struct Settings"},
      {"[1,2,3]", nullptr, "invalid type: integer `1`, expected a boolean"},
  };
  return table;
}

TEST(SettingsReaders, TheValueReaderFollowsTheReadingRules) {
  for (const auto& c : cases()) {
    // A json object holds a key once, so repeated keys cannot be detected on this path and have no
    // rows in the shared table.
    auto read = settings_from_value(json::parse(c.input));
    if (c.failure.empty()) {
      // The assertion leaves the test before an empty result is dereferenced; rows after a failing
      // one are then not run.
      ASSERT_TRUE(read.has_value()) << c.input << ": " << read.error();
      Settings expected = defaults_v0();
      c.expected(expected);
      EXPECT_EQ(*read, expected) << c.input;
    } else {
      ASSERT_FALSE(read.has_value()) << c.input;
      EXPECT_EQ(read.error(), c.failure) << c.input;
    }
  }
}

TEST(SettingsReaders, TheTextReaderFollowsTheSameRulesAndAddsThePosition) {
  for (const auto& c : cases()) {
    auto read = parse_settings_text(c.input);
    if (c.failure.empty()) {
      ASSERT_TRUE(read.has_value()) << c.input << ": " << read.error();
      Settings expected = defaults_v0();
      c.expected(expected);
      EXPECT_EQ(*read, expected) << c.input;
    } else {
      ASSERT_FALSE(read.has_value()) << c.input;
      EXPECT_EQ(read.error().rfind(c.failure + " at line 1 column ", 0), 0u)
          << c.input << ": " << read.error();
    }
  }
}

TEST(SettingsReaders, TheTextReaderNamesWhereTheFirstFaultIs) {
  // Columns count from 1 and name the byte at which the reader gave up; at the end of input they
  // name the last byte, hence 0 for an empty text. In {"theme": "Dark"} the closing quote of Dark
  // is byte 16. A repeated key is reported at the end of its second name, before its value is
  // read. Skipped values under unknown keys still have to be valid JSON, as the two rows with "x"
  // show, and a byte order mark is not skipped.
  const std::vector<std::pair<std::string, std::string>> table = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {R"({"theme": "Dark"})", "unknown variant `Dark`, expected one of `system`, `light`, `dark` at line 1 column 16"},
      {R"({"autoCopy": false, "autoCopy": true})", "duplicate field `autoCopy` at line 1 column 30"},
      {R"({"sound":false,})", "trailing comma at line 1 column 16"},
      {R"({"sound":false)", "EOF while parsing an object at line 1 column 14"},
      {R"({"sound":fals})", "expected ident at line 1 column 14"},
      {R"({"sound" false})", "expected `:` at line 1 column 10"},
      {R"({"sound":false "x":1})", "expected `,` or `}` at line 1 column 16"},
      {R"({sound:false})", "key must be a string at line 1 column 2"},
      {R"({"colors":["a" "b"]})", "expected `,` or `]` at line 1 column 16"},
      {R"({"colors":["a",]})", "trailing comma at line 1 column 16"},
      {R"({"colors":["a)", "EOF while parsing a string at line 1 column 13"},
      {R"({"language":"\q"})", "invalid escape at line 1 column 15"},
      {R"({"language":"\ud800"})", "unexpected end of hex escape at line 1 column 20"},
      {R"({"language":"\udc00"})", "lone leading surrogate in hex escape at line 1 column 19"},
      {"{\"language\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 15"},
      {R"({"agents":{"count":01}})", "invalid number at line 1 column 21"},
      {R"({"agents":{"count":1e999}})", "number out of range at line 1 column 24"},
      {R"({"autoCopy":[1]})", "invalid type: sequence, expected a boolean at line 1 column 12"},
      {"{\n  \"sound\": 1\n}", "invalid type: integer `1`, expected a boolean at line 2 column 12"},
      {R"({"sendApps":[{"hidden":true}]})", "missing field `id` at line 1 column 28"},
      {R"({"shortcuts":["A",null,null,"x"]})", "trailing characters at line 1 column 29"},
      {R"({"shortcuts":{"region":"A","region":"B"}})", "duplicate field `region` at line 1 column 35"},
      {R"({"x":[1,}, "sound":false})", "expected value at line 1 column 9"},
      {R"({"x":[1,], "sound":false})", "trailing comma at line 1 column 9"},
  };
  for (const auto& [input, failure] : table) {
    auto read = parse_settings_text(input);
    ASSERT_FALSE(read.has_value()) << input;
    EXPECT_EQ(read.error(), failure) << input;
  }
}

// A full array with one value per key is the longest that reads. One more element makes 28, which
// the value reader reports as a length, while the text reader stops where the surplus element
// begins and calls it trailing characters.
TEST(SettingsReaders, ArraysLongerThanTheRecordFail) {
  json fields = json::array();
  const json defaults = settings_to_value(default_settings());
  // Array elements are matched by position, so kSettingsKeys has to list the keys in the order in
  // which the reader takes the fields.
  for (const auto key : kSettingsKeys) fields.push_back(defaults[std::string(key)]);
  EXPECT_EQ(settings_from_value(fields).value(), default_settings());
  fields.push_back(true);
  const std::string long_array = fields.dump();
  EXPECT_EQ(settings_from_value(json::parse(long_array)).error(),
            "invalid length 28, expected fewer elements in array");
  auto text = parse_settings_text(long_array);
  ASSERT_FALSE(text.has_value());
  EXPECT_EQ(text.error().rfind("trailing characters at line 1 column ", 0), 0u) << text.error();
}

TEST(SettingsReaders, NestingIsLimitedTo128LevelsEvenInSkippedValues) {
  const auto nested = [](int levels) {
    // The outer object is one level, so levels - 1 brackets follow it.
    return R"({"skip":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
  };
  EXPECT_TRUE(parse_settings_text(nested(128)).has_value());
  auto deep = parse_settings_text(nested(129));
  ASSERT_FALSE(deep.has_value());
  // The prefix {"skip": takes 8 bytes and the 128th bracket opens level 129, so the limit is hit
  // at column 8 + 128 = 136.
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column 136");
  // Recursion without a limit could exhaust the stack here; the plain reader has to return a
  // failure instead.
  EXPECT_FALSE(parse_json_text(std::string(100000, '[')).has_value());
}

TEST(SettingsReaders, EscapesAndUnicodeReadIntoUtf8) {
  // The surrogate pair d83d, de00 joins into one code point of four UTF-8 bytes, and an escaped
  // slash becomes a plain one. The unescaped letter passes through as its two bytes.
  auto read = parse_settings_text(R"({"language":"\u00e9\ud83d\ude00\n\/","customColor":"é"})");
  ASSERT_TRUE(read.has_value()) << read.error();
  EXPECT_EQ(read->language, "\xc3\xa9\xf0\x9f\x98\x80\n/");
  EXPECT_EQ(read->custom_color, "\xc3\xa9");
}

// The body itself parses despite the repeat; the failure appears when the settings argument is
// read, at the top level and inside a nested record alike. The sentence carries no position,
// unlike that of the text reader.
TEST(SettingsReaders, ArgumentsFailOnAKeyTheBodyGaveTwice) {
  auto body = shell::parse_args_json(
      R"({"next":{"autoCopy":false,"shortcuts":{"full":"A","full":"B"}}})");
  ASSERT_TRUE(body.has_value());
  auto next = shell::ArgValue::argument(*body, "next");
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(parse_settings_arg(*next).error(), "duplicate field `full`");

  body = shell::parse_args_json(R"({"next":{"sound":false,"sound":true}})");
  EXPECT_EQ(parse_settings_arg(*shell::ArgValue::argument(*body, "next")).error(),
            "duplicate field `sound`");
  // The same key given once reads normally, so the failure above comes from the repeat.
  body = shell::parse_args_json(R"({"next":{"sound":false}})");
  EXPECT_FALSE(parse_settings_arg(*shell::ArgValue::argument(*body, "next")).value().sound);
}

// The same two forms are accepted as for enumerations inside a settings record, and variant names
// are case-sensitive: webp reads, WEBP does not.
TEST(SettingsReaders, EnumerationReadersTakeATextOrASingleKeyObject) {
  EXPECT_EQ(save_format_from_value("webp").value(), SaveFormat::Webp);
  EXPECT_EQ(save_format_from_value(json::parse(R"({"pdf":null})")).value(), SaveFormat::Pdf);
  EXPECT_EQ(save_format_from_value("WEBP").error(),
            "unknown variant `WEBP`, expected one of `png`, `jpeg`, `webp`, `pdf`");
  EXPECT_EQ(compression_from_value("high").value(), Compression::High);
  EXPECT_EQ(compression_from_value(3).error(), "invalid type: integer `3`, expected string or map");
  EXPECT_EQ(enum_from_value<AiKind>("open-ai").value(), AiKind::OpenAi);
  EXPECT_EQ(enum_from_value<LocalServer>("lm-studio").value(), LocalServer::LmStudio);
}

// Unlike the settings readers, the general one accepts a repeated key, and the later value
// replaces the earlier one completely.
TEST(SettingsReaders, PlainJsonTextKeepsTheLastValueOfARepeatedKey) {
  EXPECT_EQ(parse_json_text(R"( {"a":1,"a":[2,{"b":null}]} )").value(),
            json::parse(R"({"a":[2,{"b":null}]})"));
  EXPECT_EQ(parse_json_text("-0").value().get<double>(), 0.0);
  // Comparing with 0.0 cannot tell -0 from 0, so the type is checked too: an integer has no
  // negative zero, and only a float keeps the sign.
  EXPECT_TRUE(parse_json_text("-0").value().is_number_float());
  EXPECT_EQ(parse_json_text("18446744073709551615").value().get<std::uint64_t>(),
            18446744073709551615u);
  // One past the largest 64-bit unsigned integer no longer fits, so the number becomes a float
  // rather than wrapping or failing.
  EXPECT_TRUE(parse_json_text("18446744073709551616").value().is_number_float());
  EXPECT_EQ(parse_json_text("-9223372036854775808").value().get<std::int64_t>(),
            std::numeric_limits<std::int64_t>::min());
  // A number too small for a double becomes 0, whereas one too large, such as 1e999, is a failure.
  EXPECT_EQ(parse_json_text("1e-400").value().get<double>(), 0.0);
  EXPECT_EQ(parse_json_text("[1] x").error(), "trailing characters at line 1 column 5");
}

}  // namespace
}  // namespace tr::settings
