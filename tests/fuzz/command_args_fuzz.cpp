// A page command's JSON body: the command channel's own parser (which notes repeated keys) and
// every keyed argument reader over the keys the body gives.
#include <algorithm>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "shell/args.h"
#include "shell/json_args.h"

using namespace tr;
using namespace tr::shell;

namespace {

// How deeply the text nests arrays and objects (strings skipped); the comparison of two JSON
// values below recurses once per level.
std::size_t nesting(std::string_view text) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') ++i;
      else if (c == '"') in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

void read_every_way(const Invoke& invoke, std::string_view key) {
  (void)read_text(invoke, key);
  (void)read_bool(invoke, key);
  (void)read_number(invoke, key);
  (void)read_u32(invoke, key);
  (void)read_index(invoke, key);
  (void)read_indexes(invoke, key);
  (void)read_optional_text(invoke, key);
  (void)read_optional_bool(invoke, key);
  (void)read_optional_u32(invoke, key);
  (void)read_region(invoke, key);
  if (auto value = ArgValue::argument(invoke.args, key)) {
    (void)describe_found(value->json());
    (void)value->repeated_field({"x", "y", "w", "h", std::string_view(key)});
    for (std::size_t i = 0; i < 4; ++i)
      if (auto element = value->element(i)) (void)region_from_json(*element);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = fuzz::as_text(data, size);
  auto parsed = parse_args_json(body);

  // Without repeated keys the body is exactly what the JSON library reads (less a member that
  // poses as the repeated-keys note); a body the library refuses is refused too.
  Json plain = Json::parse(body, nullptr, /*allow_exceptions=*/false);
  FUZZ_CHECK(parsed.has_value() == !plain.is_discarded());
  if (!parsed) return 0;
  if (plain.is_object()) plain.erase(kRepeatedKeys);
  if ((!parsed->is_object() || !parsed->contains(kRepeatedKeys)) && nesting(body) <= 1000)
    FUZZ_CHECK(*parsed == plain);

  Invoke invoke;
  invoke.command = "fuzz";
  invoke.args = std::move(*parsed);
  read_every_way(invoke, "absent");
  if (invoke.args.is_object()) {
    std::size_t keys = 0;
    for (const auto& item : invoke.args.items()) {
      if (++keys > 8) break;
      read_every_way(invoke, item.key());
    }
  }
  return 0;
}
