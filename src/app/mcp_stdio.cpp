/*
 * Serves JSON-RPC over a pair of streams. Each line is stripped of its ending, checked as UTF-8,
 * skipped when blank, parsed, passed to the handlers and answered on one line. Bad JSON gets an
 * error answer and the loop goes on, whereas bad UTF-8 or a failed read or write ends it. One line
 * buffer and one folder lookup serve the whole run.
 */
#include "app/mcp_stdio.h"

#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "ai/mcp_handlers.h"
#include "base/errno_text.h"
#include "base/log.h"

namespace tr::app {

namespace {

using ai::Json;

constexpr int kParseError = -32700;

// Decodes one UTF-8 code point at `at`; answers its length, or 0 when the bytes are not
// well-formed UTF-8 (overlong forms, surrogates and values above U+10FFFF included).
std::size_t decode_utf8(std::string_view text, std::size_t at, char32_t& code_point) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    code_point = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, value = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads the following bytes without checking the end.
  if (at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Each following byte adds six bits: E2 82 AC goes 2, then 130, then 8364, which is U+20AC.
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  // The minimum catches overlong forms: C0 80 decodes to 0, below the 0x80 that two bytes must
  // reach.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
  code_point = value;
  return length;
}

// These are the code points with Unicode's White_Space property, so a line holding only a no-break
// space is blank too.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

struct LineCheck {
  bool valid_utf8 = true;
  bool blank = true;  // empty or white space only
};

LineCheck check_line(std::string_view line) {
  LineCheck check;
  for (std::size_t at = 0; at < line.size();) {
    char32_t c = 0;
    const std::size_t length = decode_utf8(line, at, c);
    if (length == 0) return LineCheck{false, false};
    if (!is_white_space(c)) check.blank = false;
    at += length;
  }
  return check;
}

// Builds the document through the library's DOM builder but keeps the reader's description of
// a fault instead of throwing it.
class CollectingSax : public nlohmann::detail::json_sax_dom_parser<Json> {
 public:
  // The false turns off throwing in the base builder.
  explicit CollectingSax(Json& root) : json_sax_dom_parser<Json>(root, false) {}

  // The library's parser is a template over the handler type, so this hides the base's function
  // without being virtual. Returning false stops the parse.
  template <class Exception>
  bool parse_error(std::size_t, const std::string&, const Exception& fault) {
    std::string_view text = fault.what();
    // Drop the library's "[json.exception.parse_error.101] " tag; keep the description.
    if (!text.empty() && text.front() == '[') {
      const auto close = text.find("] ");
      if (close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    m_error = std::string(text);
    return false;
  }

  const std::optional<std::string>& error() const { return m_error; }

 private:
  std::optional<std::string> m_error;
};

// One JSON value from the line, or the reader's description of why it is not one.
Result<Json> parse_line(std::string_view line) {
  Json root;
  CollectingSax sax(root);
  const bool ok = Json::sax_parse(line.data(), line.data() + line.size(), &sax);
  // The parse is strict by default, so text after a complete value is a fault as well.
  if (!ok || sax.error()) return fail(sax.error().value_or("invalid JSON"));
  return root;
}

std::optional<Json> answer_for(const Json& message,
                               const Result<std::filesystem::path>& agents_folder) {
  if (!message.is_array()) return ai::handle_mcp_request(message, agents_folder);
  Json answers = Json::array();
  for (const auto& element : message)
    if (auto answer = ai::handle_mcp_message(element, agents_folder))
      answers.push_back(std::move(*answer));
  // A batch of notifications alone gets no line at all, not an empty array.
  if (answers.empty()) return std::nullopt;
  return answers;
}

// Writes one compact answer line and flushes; the failure text when either fails.
std::optional<std::string> write_answer(std::FILE* out, const Json& answer) {
  // The -1 keeps the answer on one line, which the line-based framing needs. The replace handler
  // substitutes invalid UTF-8 in strings, where the default would throw.
  std::string line = answer.dump(-1, ' ', false, Json::error_handler_t::replace);
  line += '\n';
  // Cleared so that a failure which sets no errno isn't reported with an older call's reason.
  errno = 0;
  if (std::fwrite(line.data(), 1, line.size(), out) != line.size() || std::fflush(out) != 0)
    return errno != 0 ? errno_text(errno) : std::string("couldn't write to standard output");
  return std::nullopt;
}

// Holds both streams for one scope and releases them in reverse order. The locks are recursive, so
// this thread's own reads and writes still go through while other threads wait.
class StreamLocks {
 public:
  StreamLocks(std::FILE* in, std::FILE* out) : m_in(in), m_out(out) {
    flockfile(m_in);
    flockfile(m_out);
  }
  ~StreamLocks() {
    funlockfile(m_out);
    funlockfile(m_in);
  }
  StreamLocks(const StreamLocks&) = delete;
  StreamLocks& operator=(const StreamLocks&) = delete;

 private:
  std::FILE* m_in;
  std::FILE* m_out;
};

// getline allocates and grows this block and reuses it between calls, so it is freed once, at the
// end, even after a failed read.
struct LineBuffer {
  char* data = nullptr;
  std::size_t capacity = 0;
  ~LineBuffer() { std::free(data); }
};

}  // namespace

int run_mcp_stdio(std::FILE* in, std::FILE* out) {
  std::signal(SIGPIPE, SIG_IGN);
  // A failure is kept in the Result and handed to the handlers; it doesn't stop the server.
  const Result<std::filesystem::path> folder = ai::agents_folder();
  StreamLocks locks(in, out);
  LineBuffer buffer;

  for (;;) {
    // getline answers -1 at the end of input and on failure alike; ferror tells them apart, and
    // errno must start clean to give the reason.
    errno = 0;
    const ssize_t read = getline(&buffer.data, &buffer.capacity, in);
    if (read < 0) {
      if (std::ferror(in))
        log::error("tessarune_lib", "mcp: {}",
                   errno != 0 ? errno_text(errno) : std::string("couldn't read standard input"));
      break;  // end of input
    }
    // The length comes from getline, not from a terminator, so a zero byte inside the line doesn't
    // cut it short.
    std::string_view line(buffer.data, static_cast<std::size_t>(read));
    if (!line.empty() && line.back() == '\n') {
      line.remove_suffix(1);
      // A '\r' is dropped only before a '\n'; a last line without a newline is still handled, with
      // its bytes unchanged.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }

    const LineCheck check = check_line(line);
    if (!check.valid_utf8) {
      log::error("tessarune_lib", "mcp: {}", "stream did not contain valid UTF-8");
      break;
    }
    if (check.blank) continue;

    std::optional<Json> answer;
    if (auto message = parse_line(line)) {
      answer = answer_for(*message, folder);
    } else {
      answer = ai::mcp_error_response(nullptr, kParseError, "Parse error: " + message.error());
    }
    if (!answer) continue;
    if (auto failure = write_answer(out, *answer)) {
      log::error("tessarune_lib", "mcp: {}", *failure);
      break;
    }
  }
  return 0;
}

}  // namespace tr::app
