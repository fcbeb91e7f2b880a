// The MCP server's message handlers and the agents folder they serve. Any thread; the
// handlers never fail: every problem becomes a JSON-RPC error answer.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace tr::ai {

using Json = nlohmann::json;

// The folder of screenshots shared with coding agents: <XDG data home>/com.dravel.tessarune/
// agents, or "Couldn't find a folder for agent screenshots." when no data home can be found.
// The folder need not exist.
Result<std::filesystem::path> agents_folder();

// {"jsonrpc":"2.0","id":<id>,"error":{"code":<code>,"message":<message>}}; the id is null
// for a parse error.
Json mcp_error_response(const Json& id, int code, std::string_view message);

// Answers one JSON-RPC message, or nothing for a notification. The agents folder, or the text
// of the failure to find it, is what the tools work on.
std::optional<Json> handle_mcp_request(const Json& message,
                                       const Result<std::filesystem::path>& agents_folder);

// The same, for one element of a batch.
std::optional<Json> handle_mcp_message(const Json& message,
                                       const Result<std::filesystem::path>& agents_folder);

}  // namespace tr::ai
