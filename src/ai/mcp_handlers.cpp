/*
 * Sorts a JSON-RPC message into three outcomes: an Invalid Request error, no answer for a
 * notification, or Method not found for a well-formed request. The folder argument is passed along
 * but not read.
 */
#include "ai/mcp_handlers.h"

#include <string>

#include "config/app_config.h"
#include "config/data_folder.h"

namespace tr::ai {

namespace {

constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;

// JSON-RPC ids are strings, numbers or null; anything else is not a usable id.
bool is_valid_id(const Json& id) { return id.is_string() || id.is_number() || id.is_null(); }

}  // namespace

Result<std::filesystem::path> agents_folder() {
  if (auto data_home = config::xdg_data_home())
    return *data_home / std::string(config::kIdentifier) / "agents";
  return fail("Couldn't find a folder for agent screenshots.");
}

Json mcp_error_response(const Json& id, int code, std::string_view message) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"error", Json{{"code", code}, {"message", std::string(message)}}}};
}

std::optional<Json> handle_mcp_request(const Json& message,
                                       const Result<std::filesystem::path>& /*agents_folder*/) {
  // Looking up a missing key in a const Json is undefined, so the object and contains checks must
  // come before each lookup.
  if (!message.is_object() || !message.contains("method") || !message["method"].is_string()) {
    // A usable id is echoed even for a bad request: {"id":7} gets an error with id 7, while an
    // array as id becomes null.
    const Json* id = message.is_object() && message.contains("id") ? &message["id"] : nullptr;
    return mcp_error_response(id != nullptr && is_valid_id(*id) ? *id : Json(nullptr),
                              kInvalidRequest, "Invalid Request");
  }
  // An id that is present but null still counts as a request and gets an answer.
  if (!message.contains("id")) return std::nullopt;  // a notification
  const Json& id = message["id"];
  if (!is_valid_id(id)) return mcp_error_response(nullptr, kInvalidRequest, "Invalid Request");
  return mcp_error_response(id, kMethodNotFound, "Method not found");
}

std::optional<Json> handle_mcp_message(const Json& message,
                                       const Result<std::filesystem::path>& agents_folder) {
  return handle_mcp_request(message, agents_folder);
}

}  // namespace tr::ai
