// One page call of a command as the shell delivers it, and the answer it expects.
// An Invoke moves between threads; its Responder may be used from any thread, exactly once.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace tr::shell {

using Json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

// What a command answers: a JSON value (null for "nothing") or raw bytes.
struct Answer {
  bool is_bytes = false;
  bool leave_unanswered = false;  // the command never answers (the process restarts under it)
  Json json;  // when !is_bytes
  std::string json_text;  // when set: the answer as JSON text already written (keeps its key order)
  Bytes bytes;  // when is_bytes

  static Answer null() { return Answer{}; }
  static Answer of(Json value) {
    Answer a;
    a.json = std::move(value);
    return a;
  }
  // A JSON answer written by the caller, sent as it stands.
  static Answer of_text(std::string json) {
    Answer a;
    a.json_text = std::move(json);
    return a;
  }
  static Answer none() {
    Answer a;
    a.leave_unanswered = true;
    return a;
  }
  static Answer raw(Bytes data) {
    Answer a;
    a.is_bytes = true;
    a.bytes = std::move(data);
    return a;
  }
};

// Answers one invoke. Thread-safe; only the first answer counts, later ones are ignored.
// An answer for a window that has closed is dropped.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(Answer answer) = 0;
  virtual void reject(std::string failure_text) = 0;
};

struct Header {
  std::string name;  // lower-case
  std::string value;
};

struct Invoke {
  std::string command;
  bool raw = false;  // true: the body is `bytes`; false: the body is the JSON `args`
  Json args = Json::object();
  Bytes bytes;
  std::vector<Header> headers;
  std::string window_label;  // the calling window
  std::uint64_t window_id = 0;
  std::shared_ptr<Responder> responder;

  // The value of a header by its lower-case name, or nothing.
  const std::string* header(std::string_view name) const {
    for (const auto& h : headers)
      if (h.name == name) return &h.value;
    return nullptr;
  }
};

}  // namespace tr::shell
