/*
 * Checks how the arguments of a command call are read, as values and as exact failure texts. Calls
 * are built by json_invoke, which runs the real JSON parse, or by raw_invoke, which carries only
 * bytes and headers. The table tests for keyed arguments turn each reader into one that returns
 * text, so that values of different types and failures compare as plain strings. Later tests look
 * at the notes the parse keeps about repeated keys, which readers need because a parsed object
 * holds one value per key. The last ones cover raw image bodies, their headers, and readers
 * supplied by the caller.
 */
#include "shell/args.h"

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/json_args.h"

namespace tr::shell {
namespace {

// An invoke with a JSON body, parsed the way the transport parses it.
Invoke json_invoke(const std::string& command, std::string_view body) {
  Invoke invoke;
  invoke.command = command;
  auto args = parse_args_json(body);
  // This has to be an EXPECT: an ASSERT returns without a value and does not compile in a function
  // that returns an Invoke. After a parse failure the test goes on with default args, and the
  // failure is already recorded with the body that caused it.
  EXPECT_TRUE(args.has_value()) << body << ": " << (args ? "" : args.error());
  if (args) invoke.args = std::move(*args);
  return invoke;
}

// Builds a call with a bytes payload and leaves args at its default. The fill value 7 has no
// meaning; the tests compare sizes and addresses of the bytes, not their content.
Invoke raw_invoke(const std::string& command, std::size_t size,
                  std::vector<Header> headers = {}) {
  Invoke invoke;
  invoke.command = command;
  invoke.raw = true;
  invoke.bytes.assign(size, 7);
  invoke.headers = std::move(headers);
  return invoke;
}

// Renders a read value, or its failure text, so one table covers readers of every type.
template <class T>
std::string show_value(const T& v) {
  // Default stream formatting keeps six significant digits, so 12.25 gives "12.25" and 3.0 gives
  // "3". An expected number with more digits would be rounded here before it is compared.
  std::ostringstream out;
  out << v;
  return out.str();
}
// A non-template overload wins over the template above for a bool. Without it the stream would
// print 1 and 0.
std::string show_value(const bool& v) { return v ? "true" : "false"; }
std::string show_value(const std::vector<std::size_t>& v) {
  std::string out = "[";
  // The comma goes before each element but the first, so {2, 0, 2} becomes "[2,0,2]" and an empty
  // vector becomes "[]".
  for (std::size_t i = 0; i < v.size(); ++i) out += (i ? "," : "") + std::to_string(v[i]);
  return out + "]";
}
// The order is x, y, w, h, whatever order the body listed the fields in.
std::string show_value(const Region& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.w) +
         "," + std::to_string(r.h) + ")";
}
// Keeps an absent value apart from one that is present but empty or false. The inner call finds
// only overloads declared above this point when T is a built-in or standard type, so moving the
// bool overload below it would make a present true print as "1".
template <class T>
std::string show_value(const std::optional<T>& v) {
  return v ? show_value(*v) : "absent";
}

using Reader = std::function<std::string(const Invoke&, std::string_view)>;

// Takes a plain function pointer so that T is deduced from the reader's return type, then hides T
// behind a text result. Success gets the prefix "= ", which keeps a value from being mistaken for
// a failure: an empty string reads as "= ", not as an empty text.
template <class T>
Reader shown(Result<T> (*reader)(const Invoke&, std::string_view)) {
  return [reader](const Invoke& invoke, std::string_view key) {
    auto result = reader(invoke, key);
    return result ? "= " + show_value(*result) : result.error();
  };
}

struct KeyedCase {
  const char* command;
  const char* key;
  Reader reader;
  const char* body;
  std::string expected;  // "= value" or the failure text
};

// Parses each body afresh, so no row depends on another. A mismatch does not stop the loop, and
// its message gives the key and body because all rows fail at the same source position.
void run_cases(const std::vector<KeyedCase>& cases) {
  for (const auto& c : cases) {
    Invoke invoke = json_invoke(c.command, c.body);
    EXPECT_EQ(c.reader(invoke, c.key), c.expected) << c.key << " in " << c.body;
  }
}

// Two kinds of failure are kept apart: "invalid type" when the JSON kind is wrong, and "invalid
// value" when an integer is of the right kind but out of range. A body that is an array has no
// keys, so it fails like an object without the key.
TEST(ScalarArgs, ReadValuesAndNameEveryFailure) {
  const auto text = shown(&read_text);
  const auto boolean = shown(&read_bool);
  // Integers are accepted here as well as fractions, but a string of digits is not converted.
  const auto number = shown(&read_number);
  // The kind of the literal counts, not its value: 1.0 and 1e2 are whole numbers yet fail as
  // floating point, the second shown as `100.0`. The text -0 is an integer and reads as 0. The
  // range ends at 4294967295, and 4294967296 is an invalid value.
  const auto u32 = shown(&read_u32);
  // The largest accepted index is 18446744073709551615. One more does not fit a 64-bit integer, so
  // the JSON parser stores it as floating point, and the failure is about the type instead of the
  // value.
  const auto index = shown(&read_index);
  // The first bad element fails the whole list with the element's own message, without its
  // position. Order and repeats are kept, as in [2, 0, 2].
  const auto indexes = shown(&read_indexes);
  const std::string claim = "invalid args `locked` for command `overlay_claim`: ";
  const std::string timing = "invalid args `ms` for command `report_timing`: ";
  const std::string snap = "invalid args `x` for command `snap_at`: ";
  const std::string burst = "invalid args `index` for command `burst_copy`: ";
  const std::string save = "invalid args `indices` for command `burst_save`: ";
  // A missing key names the command twice, once in this common prefix and once in the reason that
  // follows it.
  const std::string url = "invalid args `url` for command `open_url`: ";
  run_cases({
      {"open_url", "url", text, R"({"url": "https://a.b/c"})", "= https://a.b/c"},
      {"open_url", "url", text, R"({"url": ""})", "= "},
      {"open_url", "url", text, R"({"url": null})", url + "invalid type: null, expected a string"},
      {"open_url", "url", text, R"({"url": 5})", url + "invalid type: integer `5`, expected a string"},
      {"open_url", "url", text, R"({"url": ["a"]})", url + "invalid type: sequence, expected a string"},
      {"open_url", "url", text, R"({"link": "a"})",
       url + "command open_url missing required key url"},
      {"open_url", "url", text, R"(["https://a.b"])",
       url + "command open_url missing required key url"},

      {"overlay_claim", "locked", boolean, R"({"locked": true})", "= true"},
      {"overlay_claim", "locked", boolean, R"({"locked": false})", "= false"},
      {"overlay_claim", "locked", boolean, R"({"locked": "true"})",
       claim + "invalid type: string \"true\", expected a boolean"},
      {"overlay_claim", "locked", boolean, R"({"locked": 1})",
       claim + "invalid type: integer `1`, expected a boolean"},
      {"overlay_claim", "locked", boolean, R"({"locked": null})",
       claim + "invalid type: null, expected a boolean"},
      {"overlay_claim", "locked", boolean, R"({"locked": {}})",
       claim + "invalid type: map, expected a boolean"},
      {"overlay_claim", "locked", boolean, R"({"Locked": true})",
       claim + "command overlay_claim missing required key locked"},
      {"overlay_claim", "locked", boolean, R"({"locked": "a\"b\\\n\t\u0001\u001fé"})",
       claim + "invalid type: string \"a\\\"b\\\\\\n\\t\\u{1}\\u{1f}é\", expected a boolean"},

      {"report_timing", "ms", number, R"({"ms": 12.25})", "= 12.25"},
      {"report_timing", "ms", number, R"({"ms": 3})", "= 3"},
      {"report_timing", "ms", number, R"({"ms": -2})", "= -2"},
      {"report_timing", "ms", number, R"({"ms": "3"})", timing + "invalid type: string \"3\", expected f64"},
      {"report_timing", "ms", number, R"({"ms": false})",
       timing + "invalid type: boolean `false`, expected f64"},

      {"snap_at", "x", u32, R"({"x": 0})", "= 0"},
      {"snap_at", "x", u32, R"({"x": 4294967295})", "= 4294967295"},
      {"snap_at", "x", u32, R"({"x": -0})", "= 0"},
      {"snap_at", "x", u32, R"({"x": 4294967296})",
       snap + "invalid value: integer `4294967296`, expected u32"},
      {"snap_at", "x", u32, R"({"x": -1})", snap + "invalid value: integer `-1`, expected u32"},
      {"snap_at", "x", u32, R"({"x": 1.5})",
       snap + "invalid type: floating point `1.5`, expected u32"},
      {"snap_at", "x", u32, R"({"x": 1.0})",
       snap + "invalid type: floating point `1.0`, expected u32"},
      {"snap_at", "x", u32, R"({"x": 1e2})",
       snap + "invalid type: floating point `100.0`, expected u32"},
      {"snap_at", "x", u32, R"({"x": 1e300})",
       snap + "invalid type: floating point `1e300`, expected u32"},
      {"snap_at", "x", u32, R"({"x": "7"})", snap + "invalid type: string \"7\", expected u32"},

      {"burst_copy", "index", index, R"({"index": 0})", "= 0"},
      {"burst_copy", "index", index, R"({"index": 18446744073709551615})", "= 18446744073709551615"},
      {"burst_copy", "index", index, R"({"index": 18446744073709551616})",
       burst + "invalid type: floating point `18446744073709551616.0`, expected usize"},
      {"burst_copy", "index", index, R"({"index": -1})",
       burst + "invalid value: integer `-1`, expected usize"},
      {"burst_copy", "index", index, R"({"index": 2.5})",
       burst + "invalid type: floating point `2.5`, expected usize"},
      {"burst_copy", "index", index, R"({})", burst + "command burst_copy missing required key index"},

      {"burst_save", "indices", indexes, R"({"indices": []})", "= []"},
      {"burst_save", "indices", indexes, R"({"indices": [2, 0, 2]})", "= [2,0,2]"},
      {"burst_save", "indices", indexes, R"({"indices": [0, -1]})",
       save + "invalid value: integer `-1`, expected usize"},
      {"burst_save", "indices", indexes, R"({"indices": [0, "1"]})",
       save + "invalid type: string \"1\", expected usize"},
      {"burst_save", "indices", indexes, R"({"indices": {"0": 1}})",
       save + "invalid type: map, expected a sequence"},
      {"burst_save", "indices", indexes, R"({"indices": null})",
       save + "invalid type: null, expected a sequence"},
  });
}

// Absence covers two cases only, no such key and an explicit null. Keys match by exact case, so
// "nolimit" leaves noLimit absent without a failure, while a value of the wrong kind fails just as
// it does for the required readers.
TEST(OptionalArgs, MissingAndNullAreAbsentOtherKindsFail) {
  const auto text = shown(&read_optional_text);
  const auto boolean = shown(&read_optional_bool);
  // A value that is present still passes the range check, so -1 is a failure and not treated as
  // absent.
  const auto u32 = shown(&read_optional_u32);
  run_cases({
      {"save_last", "noLimit", boolean, R"({})", "= absent"},
      {"save_last", "noLimit", boolean, R"({"noLimit": null})", "= absent"},
      {"save_last", "noLimit", boolean, R"({"noLimit": true})", "= true"},
      {"save_last", "noLimit", boolean, R"({"noLimit": false})", "= false"},
      {"save_last", "noLimit", boolean, R"({"noLimit": "no"})",
       "invalid args `noLimit` for command `save_last`: invalid type: string \"no\", expected a boolean"},
      {"save_last", "noLimit", boolean, R"({"nolimit": true})", "= absent"},
      {"start_share_link", "password", text, R"({"password": null})", "= absent"},
      {"start_share_link", "password", text, R"({"password": "pw"})", "= pw"},
      {"start_share_link", "password", text, R"({"password": 5})",
       "invalid args `password` for command `start_share_link`: invalid type: integer `5`, expected a string"},
      {"save_region", "maxSize", u32, R"({})", "= absent"},
      {"save_region", "maxSize", u32, R"({"maxSize": null})", "= absent"},
      {"save_region", "maxSize", u32, R"({"maxSize": 500})", "= 500"},
      {"save_region", "maxSize", u32, R"({"maxSize": -1})",
       "invalid args `maxSize` for command `save_region`: invalid value: integer `-1`, expected u32"},
  });
}

// The payload kind is checked before the key is looked up. That is why the optional reader fails
// here instead of returning absent, and why read_region gives the same text as read_bool for a key
// that is no region.
TEST(KeyedArgs, RawBodyFailsEveryKeyedReader) {
  Invoke invoke = raw_invoke("overlay_claim", 16);
  const std::string expected =
      "invalid args `locked` for command `overlay_claim`: command overlay_claim expected a value "
      "for key locked but the IPC call used a bytes payload";
  EXPECT_EQ(read_bool(invoke, "locked").error(), expected);
  EXPECT_EQ(read_optional_bool(invoke, "locked").error(), expected);
  EXPECT_EQ(read_region(invoke, "locked").error(), expected);
  // The failure is the same whatever the args hold.
  invoke.args = Json{{"locked", true}};
  // The raw flag is still set, and it outranks args that now hold a perfectly readable boolean
  // under this key.
  EXPECT_EQ(read_bool(invoke, "locked").error(), expected);
}

// The order of checks shows in bodies with two mistakes. Array elements are read before a short
// length is reported, so [0, -1, 10] fails on -1 and not on length 3. A long array fails on its
// length without its fifth element being read, so "x" there gives no type failure.
TEST(RegionArg, ObjectAndArrayFormsWithEveryFailure) {
  const auto region = shown(&read_region);
  const std::string pre = "invalid args `region` for command `copy_region`: ";
  // Fixes the command and key for all rows and copies the reader into each case, so the captured
  // reference is needed only while the list is built.
  const auto c = [&](const char* body, std::string expected) {
    return KeyedCase{"copy_region", "region", region, body, std::move(expected)};
  };
  // Missing fields are reported in the order x, y, w: {"y": 0, "w": 1} lacks both x and h and
  // names x. Repeated fields follow the body instead: with h and then w repeated, h is named,
  // although w comes first in the region.
  run_cases({
      c(R"({"region": {"h": 10, "w": 10, "y": 0, "x": 0}})", "= (0,0,10,10)"),
      c(R"({"region": {"x": 0, "y": 0, "w": 10, "h": 10, "extra": 1}})", "= (0,0,10,10)"),
      c(R"({"region": [0, 0, 10, 10]})", "= (0,0,10,10)"),
      c(R"({"region": {"x": 1, "y": 2, "w": 0, "h": 0}})", "= (1,2,0,0)"),
      c(R"({"region": [4294967295, 4294967295, 4294967295, 4294967295]})",
        "= (4294967295,4294967295,4294967295,4294967295)"),
      c(R"({"region": [0, 0, 10]})",
        pre + "invalid length 3, expected struct Region with 4 elements"),
      c(R"({"region": []})", pre + "invalid length 0, expected struct Region with 4 elements"),
      c(R"({"region": [0, 0, 10, 10, 1]})", pre + "invalid length 5, expected fewer elements in array"),
      c(R"({"region": [0, 0, 10, 10, "x"]})", pre + "invalid length 5, expected fewer elements in array"),
      c(R"({"region": [0, -1, 10]})", pre + "invalid value: integer `-1`, expected u32"),
      c(R"({"region": [0, 0, null, 1]})", pre + "invalid type: null, expected u32"),
      c(R"({"region": {"x": -1, "y": 0, "w": 1, "h": 1}})",
        pre + "invalid value: integer `-1`, expected u32"),
      c(R"({"region": {"x": 1.5, "y": 0, "w": 1, "h": 1}})",
        pre + "invalid type: floating point `1.5`, expected u32"),
      c(R"({"region": {"x": 0, "y": 0, "w": 4294967296, "h": 1}})",
        pre + "invalid value: integer `4294967296`, expected u32"),
      c(R"({"region": {"y": 0, "w": 1}})", pre + "missing field `x`"),
      c(R"({"region": {"x": 0, "w": 1}})", pre + "missing field `y`"),
      c(R"({"region": {"x": 0, "y": 0, "h": 1}})", pre + "missing field `w`"),
      c(R"({"region": {}})", pre + "missing field `x`"),
      // A value that is wrong is reported before a field that is missing.
      c(R"({"region": {"y": -1, "w": 1}})", pre + "invalid value: integer `-1`, expected u32"),
      c(R"({"region": {"x": 0, "y": 0, "w": 1, "h": 1, "x": 2}})", pre + "duplicate field `x`"),
      c(R"({"region": {"h": 1, "h": 2, "w": 1, "w": 1, "x": 0, "y": 0}})",
        pre + "duplicate field `h`"),
      // Repeated keys that are not fields of the region are ignored like any other extra key.
      c(R"({"region": {"x": 0, "y": 0, "w": 1, "h": 1, "extra": 1, "extra": 2}})", "= (0,0,1,1)"),
      // Repeats elsewhere in the body concern other arguments only.
      c(R"({"region": {"x": 0, "y": 0, "w": 1, "h": 1}, "other": {"x": 1, "x": 2}})",
        "= (0,0,1,1)"),
      c(R"({"other": {"x": 1, "x": 2}, "region": [3, 4, 5, 6]})", "= (3,4,5,6)"),
      // A repeated argument keeps its last value; notes about the replaced one go with it.
      c(R"({"region": {"x": 0, "x": 0}, "region": {"x": 1, "y": 1, "w": 1, "h": 1}})",
        "= (1,1,1,1)"),
      // A page cannot forge the repeated-keys notes.
      c(R"({"\u0000repeatedKeys": {"/region": ["x"]}, "region": {"x": 0, "y": 0, "w": 1, "h": 1}})",
        "= (0,0,1,1)"),
      c(R"({"\u0000repeatedKeys": 1, "\u0000repeatedKeys": 2, "region": {"x": 0, "y": 0, "w": 1, "h": 1}})",
        "= (0,0,1,1)"),
      c(R"({"region": null})", pre + "invalid type: null, expected struct Region"),
      c(R"({"region": "0,0,10,10"})", pre + "invalid type: string \"0,0,10,10\", expected struct Region"),
      c(R"({"region": 5})", pre + "invalid type: integer `5`, expected struct Region"),
      c(R"({"region": true})", pre + "invalid type: boolean `true`, expected struct Region"),
      c(R"({})", pre + "command copy_region missing required key region"),
  });
}

TEST(RegionArg, DuplicatesNeedTheNotesOfTheParse) {
  // Args built in code carry no notes; the last value simply counts.
  Invoke invoke;
  invoke.command = "copy_region";
  // A braced list of pairs that start with a string becomes an object, so this is the same as
  // {"region": {"x": 1, "y": 2, "w": 3, "h": 4}}, made without parse_args_json.
  invoke.args = Json{{"region", {{"x", 1}, {"y", 2}, {"w", 3}, {"h", 4}}}};
  // The parentheses around the Region are needed: the macro would otherwise split its arguments at
  // the commas inside the braces.
  EXPECT_EQ(read_region(invoke, "region"), (Region{1, 2, 3, 4}));
  // A Region is written in the object form, one of the two that read_region accepts, so a written
  // region can be read back.
  EXPECT_EQ(Json(Region{1, 2, 3, 4}), Json::parse(R"({"x":1,"y":2,"w":3,"h":4})"));
}

TEST(ParseArgsJson, MatchesThePlainParseWhenNoKeyRepeats) {
  // Holds each JSON kind, nested containers, an empty key, and keys with "/" and "~", the two
  // characters that a JSON Pointer has to escape.
  const char* body = R"({"a": [1, -2, 2.5, "t", null, true, {"b": {}}], "c/d": {"e~f": []}, "": 0})";
  auto parsed = parse_args_json(body);
  ASSERT_TRUE(parsed.has_value());
  // Equality also shows that the member for the notes is added only when a key repeats; an empty
  // one would make the two differ.
  EXPECT_EQ(*parsed, Json::parse(body));
  // The page's own member of the reserved name is dropped.
  auto forged = parse_args_json(R"({"\u0000repeatedKeys": {"/a": ["b"]}, "a": {"b": 1}})");
  ASSERT_TRUE(forged.has_value());
  EXPECT_EQ(*forged, Json::parse(R"({"a": {"b": 1}})"));
  auto repeated = parse_args_json(R"({"\u0000repeatedKeys": 1, "\u0000repeatedKeys": {"c": 1, "c": 2}})");
  ASSERT_TRUE(repeated.has_value());
  // Dropping the reserved member takes everything about it along: neither its own repetition nor
  // the repeated "c" inside its value leaves a note.
  EXPECT_EQ(*repeated, Json::object());
  // A top level that is not an object is passed through unchanged, here an array and then a string
  // with blanks around it.
  EXPECT_EQ(*parse_args_json("[1, 2]"), Json::parse("[1, 2]"));
  EXPECT_EQ(*parse_args_json(" \"x\" "), Json("x"));
}

// Notes map the JSON Pointer of an object to the keys repeated in it. The root is the empty
// pointer; within a name "/" is written ~1 and "~" is written ~0, so "u~v" inside "s/t" is found
// at /s~1t/u~0v.
TEST(ParseArgsJson, NotesRepeatedKeysByObjectPointer) {
  auto parsed = parse_args_json(
      R"({"a": 1, "a": 2, "l": [{"k": 0}, {"k": 1, "k": 2, "j": 0, "j": 1, "k": 3}],)"
      R"( "s/t": {"u~v": {"w": 0, "w": 1}}})");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ((*parsed)["a"], 2);
  // The last of the three values 1, 2 and 3 wins.
  EXPECT_EQ((*parsed)["l"][1]["k"], 3);
  // A key is noted once however often it repeats, in the order in which the repeats turn up: in
  // /l/1 the second k comes before the second j, and the third k adds nothing.
  EXPECT_EQ((*parsed)[kRepeatedKeys],
            Json::parse(R"({"": ["a"], "/l/1": ["k", "j"], "/s~1t/u~0v": ["w"]})"));

  auto inner = ArgValue::argument(*parsed, "l")->element(1);
  ASSERT_TRUE(inner.has_value());
  // The order of the notes decides, not the order of the names asked for: j is asked first, but k
  // was the first to repeat.
  EXPECT_EQ(inner->repeated_field({"j", "k"}), "k");
  EXPECT_EQ(inner->repeated_field({"j"}), "j");
  EXPECT_EQ(inner->repeated_field({"x"}), std::nullopt);
  // Names are given here as they stand in the body; the escaping needed to find the matching note
  // happens inside ArgValue.
  auto deep = ArgValue::argument(*parsed, "s/t")->member("u~v");
  ASSERT_TRUE(deep.has_value());
  EXPECT_EQ(deep->repeated_field({"w"}), "w");
  // Element 0 has k once. The notes for element 1 must not reach its neighbour, although both have
  // a field of that name.
  EXPECT_EQ(ArgValue::argument(*parsed, "l")->element(0)->repeated_field({"k"}), std::nullopt);
}

TEST(ParseArgsJson, BodyThatIsNotJsonFails) {
  // An empty body is the one case compared in full, which ties this test to the exact wording of
  // the JSON library's message.
  EXPECT_EQ(parse_args_json("").error(),
            "invalid args: the request body is not JSON (parse error at line 1, column 1: syntax "
            "error while parsing value - unexpected end of input; expected '[', '{', or a "
            "literal)");
  // Covers an unclosed object, text after a complete value, a trailing comma, single quotes, a
  // byte that is not valid UTF-8, and a cut-off literal. Only the start of the message is
  // compared, as the rest differs by position and cause.
  for (const char* body : {"{", "{} x", "{\"a\": 1,}", "{'a': 1}", "\"\xff\"", "nul"}) {
    auto parsed = parse_args_json(body);
    ASSERT_FALSE(parsed.has_value()) << body;
    EXPECT_TRUE(parsed.error().starts_with("invalid args: the request body is not JSON (parse error"))
        << parsed.error();
  }
}

// ---- Raw bodies ------------------------------------------------------------------------------

TEST(RgbaBody, WidthAndHeightHeaders) {
  struct Case {
    // A null pointer differs from "": the first sends no header, the second sends one with an
    // empty value. Both end in the same failure.
    const char* width;  // nullptr: no header
    const char* height;
    std::string expected;  // "WxH" or the failure
  };
  const std::string bad_width = "missing or invalid x-width header";
  const std::string bad_height = "missing or invalid x-height header";
  // A size is ASCII digits with at most one leading plus, up to 4294967295. Leading zeros are
  // fine, but blanks and a minus are not, even in "-0". The width is judged first, so rows where
  // both headers are unusable name x-width.
  const std::vector<Case> cases = {
      {"2", "3", "2x3"},
      {"+2", "+3", "2x3"},
      {"002", "3", "2x3"},
      {"0", "3", "0x3"},
      {"4294967295", "0", "4294967295x0"},
      {" 2", "3", bad_width},
      {"2 ", "3", bad_width},
      {"2 0", "3", bad_width},
      {"\t2", "3", bad_width},
      {"-1", "3", bad_width},
      {"-0", "3", bad_width},
      {"+", "3", bad_width},
      {"-", "3", bad_width},
      {"++2", "3", bad_width},
      {"", "3", bad_width},
      {"4294967296", "3", bad_width},
      {"99999999999999999999", "3", bad_width},
      {"0x10", "3", bad_width},
      {"2\xef\xbc\x90", "3", bad_width},
      {nullptr, "3", bad_width},
      {nullptr, nullptr, bad_width},
      {"x", nullptr, bad_width},
      {"2", nullptr, bad_height},
      {"2", "+", bad_height},
      {"2", "3 ", bad_height},
  };
  for (const auto& c : cases) {
    std::vector<Header> headers;
    if (c.width) headers.push_back({"x-width", c.width});
    if (c.height) headers.push_back({"x-height", c.height});
    // 24 bytes are exactly 2 x 3 pixels of 4 bytes, and the other accepted rows have a zero side
    // and need none. The size check therefore cannot hide a header result.
    Invoke invoke = raw_invoke("copy_rgba", 24, headers);
    auto body = read_rgba_body(invoke);
    std::string got = body ? std::to_string(body->width) + "x" + std::to_string(body->height)
                           : body.error();
    EXPECT_EQ(got, c.expected) << "x-width " << (c.width ? c.width : "(none)") << ", x-height "
                               << (c.height ? c.height : "(none)");
  }
}

// Headers are added one at a time to show the order of checks: width, height, then the kind of
// payload.
TEST(RgbaBody, JsonPayloadFailsAfterTheHeaders) {
  Invoke invoke = json_invoke("copy_rgba", "{}");
  EXPECT_EQ(read_rgba_body(invoke).error(), "missing or invalid x-width header");
  invoke.headers = {{"x-width", "640"}};
  EXPECT_EQ(read_rgba_body(invoke).error(), "missing or invalid x-height header");
  invoke.headers = {{"x-width", "640"}, {"x-height", "480"}};
  EXPECT_EQ(read_rgba_body(invoke).error(), "expected raw image bytes");
  // A 0x0 image needs no bytes, yet the call still fails, because the payload kind is checked
  // separately from the size.
  invoke.headers = {{"x-width", "0"}, {"x-height", "0"}};
  EXPECT_EQ(read_rgba_body(invoke).error(), "expected raw image bytes");
}

TEST(RgbaBody, BodySizeAgainstWidthAndHeight) {
  struct Case {
    const char* width;
    const char* height;
    std::size_t bytes;
    bool accepted;
  };
  // A body may be longer than width x height x 4 but not shorter. For 2147483648 squared the byte
  // count is exactly 2 to the 64th, which wraps to 0 in 64 bits; a plain multiplication would then
  // accept these 64 bytes.
  const std::vector<Case> cases = {
      {"2", "3", 24, true},       {"2", "3", 25, true},   {"2", "3", 1000, true},
      {"2", "3", 23, false},      {"2", "3", 0, false},   {"0", "3", 0, true},
      {"7", "0", 5, true},        {"1", "1", 3, false},
      // Products whose byte count does not fit 64 bits, or nearly so, never pass.
      {"4294967295", "4294967295", 64, false},
      {"2147483648", "2147483648", 64, false},
      {"4294967295", "1", 64, false},
  };
  for (const auto& c : cases) {
    // The height header comes first here, unlike in the test of the headers, so the lookup has to
    // go by name and not by position.
    Invoke invoke =
        raw_invoke("save_rgba", c.bytes, {{"x-height", c.height}, {"x-width", c.width}});
    auto body = read_rgba_body(invoke);
    if (!c.accepted) {
      ASSERT_FALSE(body.has_value()) << c.width << "x" << c.height << " with " << c.bytes;
      EXPECT_EQ(body.error(), "image bytes don't match the given size")
          << c.width << "x" << c.height << " with " << c.bytes;
      continue;
    }
    ASSERT_TRUE(body.has_value()) << c.width << "x" << c.height << " with " << c.bytes << ": "
                                  << body.error();
    // The pixels are a view into the bytes of the call, not a copy, so the Invoke has to outlive
    // the body read from it.
    EXPECT_EQ(body->pixels.data(), invoke.bytes.data());
    // Surplus bytes are cut off: 1000 bytes for 2x3 give a view of 24. Starting with std::size_t
    // keeps the product from being computed in 32 bits.
    EXPECT_EQ(body->pixels.size(), std::size_t{body->width} * body->height * 4);
  }
}

// Nothing here is a failure: a header that cannot be used counts as not sent. This differs from
// x-width and x-height, which make the whole read fail.
TEST(SaveHeaders, OptionalHeadersAreAbsentWhenUnreadable) {
  struct Case {
    std::vector<Header> headers;
    std::optional<std::string> format;
    std::optional<std::string> compression;
    std::optional<std::uint32_t> max_size;
  };
  // The number allows blanks and tabs around it, so "\t+500\t" is 500, but no blanks inside and no
  // non-breaking space. A zero is kept as 0 and is not the same as absent. Texts with a byte
  // outside ASCII or the control character 0x7f are dropped whole.
  const std::vector<Case> cases = {
      {{}, {}, {}, {}},
      {{{"x-format", "png"}, {"x-compression", "balanced"}, {"x-max-size", "500"}},
       "png", "balanced", 500},
      {{{"x-max-size", " 500 "}}, {}, {}, 500},
      {{{"x-max-size", "\t+500\t"}}, {}, {}, 500},
      {{{"x-max-size", "0"}}, {}, {}, 0},
      {{{"x-max-size", "4294967295"}}, {}, {}, 4294967295u},
      {{{"x-max-size", "abc"}}, {}, {}, {}},
      {{{"x-max-size", ""}}, {}, {}, {}},
      {{{"x-max-size", "  "}}, {}, {}, {}},
      {{{"x-max-size", "+"}}, {}, {}, {}},
      {{{"x-max-size", "-5"}}, {}, {}, {}},
      {{{"x-max-size", "5 00"}}, {}, {}, {}},
      {{{"x-max-size", "4294967296"}}, {}, {}, {}},
      {{{"x-max-size", "500\xc2\xa0"}}, {}, {}, {}},
      // Texts go on as given, blanks included; their own readers judge them.
      {{{"x-format", " JPEG "}}, " JPEG ", {}, {}},
      {{{"x-format", "p\xc3\xa9"}, {"x-compression", "\x7f"}}, {}, {}, {}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    // No size headers are sent, so reading these three must not depend on them.
    Invoke invoke = raw_invoke("save_rgba", 4, c.headers);
    SaveHeaders got = read_save_headers(invoke);
    EXPECT_EQ(got.format, c.format) << "case " << i;
    EXPECT_EQ(got.compression, c.compression) << "case " << i;
    EXPECT_EQ(got.max_size, c.max_size) << "case " << i;
  }
}

TEST(PngBody, RawBytesOrFailure) {
  // Nine equal bytes are no PNG image, and they are accepted: the reader checks the payload kind,
  // not the content. The call is kept in a named variable because the result points into its
  // bytes.
  Invoke raw = raw_invoke("editor_save", 9);
  auto bytes = read_png_body(raw);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(bytes->data(), raw.bytes.data());
  EXPECT_EQ(bytes->size(), 9u);
  EXPECT_EQ(read_png_body(json_invoke("editor_copy", "{}")).error(), "expected PNG bytes");
}

// Record readers elsewhere reuse the same wrapping through read_argument.
TEST(RecordArgs, CustomReaderFailuresAreWrapped) {
  // Returns only the bare reason; the prefix with key and command is added by read_argument. The
  // order of the checks matters below, since {"b": 1, "b": 1} both repeats b and lacks a, and the
  // repeat is what must be reported.
  auto pair_reader = [](const ArgValue& value) -> Result<int> {
    // Has to come first: contains() is false for anything but an object, so [] would otherwise be
    // reported as a missing field.
    if (!value.json().is_object()) return fail(invalid_type(value.json(), "struct Pair"));
    if (auto repeated = value.repeated_field({"a", "b"})) return fail(duplicate_field(*repeated));
    if (!value.json().contains("a")) return fail(missing_field("a"));
    return 1;
  };
  const std::string pre = "invalid args `next` for command `set_settings`: ";
  EXPECT_EQ(read_argument(json_invoke("set_settings", R"({"next": {"a": 1}})"), "next", pair_reader),
            1);
  EXPECT_EQ(read_argument(json_invoke("set_settings", R"({"next": []})"), "next", pair_reader)
                .error(),
            pre + "invalid type: sequence, expected struct Pair");
  EXPECT_EQ(read_argument(json_invoke("set_settings", R"({"next": {"b": 1, "b": 1}})"), "next",
                          pair_reader)
                .error(),
            pre + "duplicate field `b`");
  // Null is turned into absent before the custom reader runs. Had it been called, it would have
  // failed with an invalid type, as null is not an object.
  EXPECT_EQ(read_optional_argument(json_invoke("set_settings", R"({"next": null})"), "next",
                                   pair_reader),
            std::nullopt);
  // An empty object is a value that is present, so the custom reader does run, and its failure
  // gets the same prefix as with read_argument.
  EXPECT_EQ(read_optional_argument(json_invoke("set_settings", R"({"next": {}})"), "next",
                                   pair_reader)
                .error(),
            pre + "missing field `a`");
}

}  // namespace
}  // namespace tr::shell
