// What an MCP client writes to the server's standard input: the whole server loop over the
// input, one JSON-RPC message or batch per line. Every line it answers is one JSON-RPC answer
// (or a batch of them), and it answers no more lines than it was given.
#include <nlohmann/json.hpp>

#include "app/mcp_stdio.h"
#include "fuzz_support.h"

using namespace tr;
using Json = nlohmann::json;

namespace {

void check_answer(const Json& answer) {
  FUZZ_CHECK(answer.is_object());
  FUZZ_CHECK(answer.value("jsonrpc", "") == "2.0");
  FUZZ_CHECK(answer.contains("id"));
  FUZZ_CHECK(answer.contains("result") != answer.contains("error"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string input(fuzz::as_text(data, size));
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  if (!in) return 0;
  char* written = nullptr;
  std::size_t written_size = 0;
  std::FILE* out = open_memstream(&written, &written_size);
  if (!out) {
    std::fclose(in);
    return 0;
  }
  const int status = app::run_mcp_stdio(in, out);
  std::fclose(in);
  std::fclose(out);
  FUZZ_CHECK(status == 0);

  const std::string_view answers(written, written_size);
  std::size_t lines_in = 1;
  for (char c : input) lines_in += c == '\n';
  std::size_t lines_out = 0;
  for (std::size_t at = 0; at < answers.size();) {
    const std::size_t end = answers.find('\n', at);
    FUZZ_CHECK(end != std::string_view::npos);  // every answer ends its line
    const Json answer = Json::parse(answers.substr(at, end - at), nullptr, false);
    FUZZ_CHECK(!answer.is_discarded());
    if (answer.is_array()) {
      FUZZ_CHECK(!answer.empty());
      for (const auto& element : answer) check_answer(element);
    } else {
      check_answer(answer);
    }
    ++lines_out;
    at = end + 1;
  }
  FUZZ_CHECK(lines_out <= lines_in);
  std::free(written);
  return 0;
}
