/*
 * Checks the shape of JSON-RPC error answers and that a request gets an answer while a
 * notification gets none. The handlers receive the screenshot folder as a result, so both a path
 * and a failure can be passed in.
 */
#include "ai/mcp_handlers.h"

#include <gtest/gtest.h>

namespace tr::ai {
namespace {

const Result<std::filesystem::path> kFolder = std::filesystem::path("/tmp/agents");

TEST(McpErrorResponse, HasTheJsonRpcShape) {
  EXPECT_EQ(mcp_error_response(nullptr, -32700, "Parse error: x"),
            Json::parse(R"({"jsonrpc":"2.0","id":null,
                            "error":{"code":-32700,"message":"Parse error: x"}})"));
  // A text id comes back as text, not only null or a number.
  EXPECT_EQ(mcp_error_response("abc", -32601, "Method not found")["id"], "abc");
}

TEST(HandleMcpRequest, AnswersRequestsAndStaysSilentForNotifications) {
  const auto answer = handle_mcp_request(
      Json::parse(R"({"jsonrpc":"2.0","id":7,"method":"no/such/method"})"), kFolder);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["id"], 7);
  EXPECT_EQ((*answer)["error"]["code"], -32601);

  EXPECT_FALSE(handle_mcp_request(
      Json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"), kFolder));
  // A folder that could not be found must not turn a notification into an error answer.
  EXPECT_FALSE(handle_mcp_message(
      Json::parse(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"),
      fail("Couldn't find a folder for agent screenshots.")));
}

}  // namespace
}  // namespace tr::ai
