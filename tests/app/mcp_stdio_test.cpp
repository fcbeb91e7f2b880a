/*
 * Runs the line loop of the MCP server in a forked child and checks its output, error text and
 * exit status. A separate process lets the tests see a real end of input, a closed output pipe and
 * death by a signal. Each test hands its whole input to run_loop, which returns only after the
 * child has closed its outputs and been waited for.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/mcp_stdio.h"
#include "support/test_support.h"

namespace tr::app {
namespace {

using Json = nlohmann::json;

struct LoopRun {
  std::string out;
  std::string err;
  int exit_code = -1;
  // A last line without a line feed counts like the others, so a test that cares about the final
  // line feed has to look at the raw output.
  std::vector<std::string> lines() const {
    std::vector<std::string> result;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) result.push_back(line);
    return result;
  }
};

// The end comes only when every copy of the pipe's writing end is closed, which is why run_loop
// closes the parent's copies first. An interrupted read is repeated; another error ends the text
// with what has arrived.
std::string read_to_end(int fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
  }
  return text;
}

// Runs the loop in a child process whose standard input, output and error are pipes; the
// input is written and closed, then everything the child prints is collected. With
// `client_gone` the reading end of the output pipe is closed before any input is sent.
LoopRun run_loop(const std::string& input, bool client_gone = false) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  EXPECT_EQ(::pipe(in_pipe), 0);
  EXPECT_EQ(::pipe(out_pipe), 0);
  EXPECT_EQ(::pipe(err_pipe), 0);
  // Empties the stream buffers before the fork, so the child inherits no pending test output that
  // could be written twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(err_pipe[1], 2);
    // The originals must go once they are duplicated: a child that kept the writing end of its own
    // input would never see that input end.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]})
      ::close(fd);
    // The process leaves through _exit, which flushes no streams, so the tests see only output the
    // loop has flushed itself.
    std::FILE* in = ::fdopen(0, "r");
    std::FILE* out = ::fdopen(1, "w");
    ::_exit(run_mcp_stdio(in, out));
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // The last reading end closes here, so the child's writes to its output fail from the start.
  if (client_gone) ::close(out_pipe[0]);

  std::size_t written = 0;
  // A write may take only part of the input, hence the loop. No output is read until all input is
  // written, so test inputs must stay small enough for neither side to block on a full pipe.
  while (written < input.size()) {
    const ssize_t n = ::write(in_pipe[1], input.data() + written, input.size() - written);
    if (n <= 0) break;
    written += static_cast<std::size_t>(n);
  }
  ::close(in_pipe[1]);

  LoopRun run;
  if (!client_gone) {
    // Output is read to its end before the error text, so the error text has to fit in its pipe
    // meanwhile.
    run.out = read_to_end(out_pipe[0]);
    ::close(out_pipe[0]);
  }
  run.err = read_to_end(err_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // Death by a signal gives a value no exit status can have: signal 13 becomes -1013.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1000 - WTERMSIG(status);
  return run;
}

// A request no server knows, and a notification that never gets an answer.
std::string request(int id) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":"no/such/method"})";
}
const std::string kNotification = R"({"jsonrpc":"2.0","method":"notifications/initialized"})";

TEST(McpStdio, AnswersOneCompactLinePerMessageAndSkipsWhatNeedsNoAnswer) {
  // Ten pieces of input give five answers: the two faults, the mixed batch and requests 2 and 3.
  // Blank lines, the empty batch and lone notifications print nothing, and a fault does not stop
  // the lines after it.
  const std::string input = "\n"                       // blank
                            "  \t \xC2\xA0\n"          // white space only (with U+00A0)
                            "{\n"                      // not JSON
                            "[]\n"                     // empty batch
                            "[" + kNotification + "," + kNotification + "]\n"  // silent batch
                            + kNotification + "\n"     // single notification
                            "[" + request(1) + "," + kNotification + "]\n"
                            + request(2) + "\r\n"      // CRLF
                            + "[\n"                    // another fault
                            + request(3);              // last line without a line feed
  const LoopRun run = run_loop(input);
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.err, "");
  const auto lines = run.lines();
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(run.out.back(), '\n');

  const Json parse_error = Json::parse(lines[0]);
  EXPECT_EQ(parse_error["jsonrpc"], "2.0");
  EXPECT_TRUE(parse_error["id"].is_null());
  EXPECT_EQ(parse_error["error"]["code"], -32700);
  const std::string message = parse_error["error"]["message"];
  EXPECT_EQ(message.rfind("Parse error: ", 0), 0u) << message;
  // Some reason must follow the prefix; its wording is left open.
  EXPECT_GT(message.size(), std::string("Parse error: ").size());

  const Json batch = Json::parse(lines[1]);
  ASSERT_TRUE(batch.is_array());
  // The notification leaves no gap in the batch, and a single answer still comes as an array.
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]["id"], 1);
  EXPECT_EQ(batch[0]["error"]["code"], -32601);

  EXPECT_EQ(Json::parse(lines[2])["id"], 2);
  EXPECT_EQ(Json::parse(lines[3])["error"]["code"], -32700);
  EXPECT_EQ(Json::parse(lines[4])["id"], 3);
}

TEST(McpStdio, KeepsMultiByteTextIntact) {
  // The first id mixes a JSON escape, which the raw string leaves for the parser, with a character
  // written directly; the second holds the UTF-8 bytes themselves. Both must come back as the same
  // kind of text.
  const LoopRun run = run_loop(R"({"jsonrpc":"2.0","id":"caf\u00e9 ☕","method":"x"})" "\n"
                               "{\"jsonrpc\":\"2.0\",\"id\":\"caf\xC3\xA9\",\"method\":\"x\"}\n");
  ASSERT_EQ(run.lines().size(), 2u) << run.out;
  EXPECT_EQ(Json::parse(run.lines()[0])["id"], "caf\xC3\xA9 \xE2\x98\x95");
  EXPECT_EQ(Json::parse(run.lines()[1])["id"], "caf\xC3\xA9");
}

TEST(McpStdio, InvalidUtf8EndsTheLoopWithALoggedErrorAndStatusZero) {
  const std::vector<std::string> bad_lines = {
      "\xFF",                               // never valid
      "{\"id\":\"\xC0\xAF\"}",              // overlong '/'
      "{\"id\":\"\xED\xA0\x80\"}",          // a surrogate
      "\"\xE2\x98\"",                       // cut short
  };
  // Request 1 is answered and request 2 is not: invalid UTF-8 ends the loop, unlike invalid JSON,
  // which gets a parse error and lets it go on.
  for (const auto& bad : bad_lines) {
    const LoopRun run = run_loop(request(1) + "\n" + bad + "\n" + request(2) + "\n");
    EXPECT_EQ(run.exit_code, 0);
    const auto lines = run.lines();
    ASSERT_EQ(lines.size(), 1u) << run.out;
    EXPECT_EQ(Json::parse(lines[0])["id"], 1);
    EXPECT_EQ(run.err.rfind("[tessarune] ERROR mcp: ", 0), 0u) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(McpStdio, EmptyInputEndsQuietly) {
  const LoopRun run = run_loop("");
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "");
}

TEST(McpStdio, AClientThatWentAwayEndsTheLoopWithAWriteFailure) {
  const LoopRun run = run_loop(request(1) + "\n" + request(2) + "\n", /*client_gone=*/true);
  EXPECT_EQ(run.exit_code, 0);  // not killed by SIGPIPE
  EXPECT_EQ(run.err.rfind("[tessarune] ERROR mcp: ", 0), 0u) << run.err;
  // Two requests but one logged line: the loop stops at the first failed write.
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
}

}  // namespace
}  // namespace tr::app
