// The command channel: pages POST to ipc://localhost/<command>; the body is JSON arguments or
// raw bytes, the x- headers travel as request headers, and the answer is JSON, bytes or a
// failure text (status 400). Answers may come from any thread; they are finished on the main
// thread, and dropped when the asking window has gone.
#include <gio/gio.h>

#include <atomic>
#include <memory>

#include "base/log.h"
#include "base/text.h"
#include "config/permissions.h"
#include "shell/json_args.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_app.h"

namespace tr::shell::gtk {

namespace {

// Turns a scheme request into a command call and the command's answer into a WebKit response.
// handle_ipc checks the caller's origin and method, reads the body, parses its JSON and, for names
// beginning with "plugin:", asks the permissions. Those built-ins are answered on the spot; other
// commands are dispatched with a SchemeResponder, which holds the request until an answer comes.
// Both ways end in finish, which must run on the main thread and at most once per request.
struct Reply {
  int status = 200;
  bool is_bytes = false;
  Bytes bytes;  // the body: JSON text or raw bytes
};

void finish(WebKitURISchemeRequest* request, Reply reply) {
  // The body moves to the heap because WebKit reads the stream after finish has returned. The free
  // function deletes the vector when the last reference to the GBytes goes, so nothing is copied.
  auto* held = new Bytes(std::move(reply.bytes));
  GBytes* data = g_bytes_new_with_free_func(held->data(), held->size(),
                                            [](gpointer p) { delete static_cast<Bytes*>(p); },
                                            held);
  const auto size = static_cast<gint64>(g_bytes_get_size(data));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data));
  // The stream holds its own reference, so ours can go here; the size had to be read before.
  g_bytes_unref(data);
  GObjectPtr<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status), nullptr);
  const char* type = reply.is_bytes ? "application/octet-stream" : "application/json";
  webkit_uri_scheme_response_set_content_type(response.get(), type);
  // These headers replace the type set above, so it is given again. The page's origin differs from
  // this scheme's, so without the allow header the page couldn't read the answer. The response
  // takes ownership of the set, so it isn't freed here.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", type);
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", kPageOrigin.data());
  soup_message_headers_append(headers, "Access-Control-Expose-Headers", "Content-Type");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

Reply json_reply(const Json& value, int status = 200) {
  // Invalid UTF-8 in a string becomes the replacement character; with the default handler dump
  // would throw and the call would get no proper answer.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  return Reply{status, false, Bytes(text.begin(), text.end())};
}

// The text goes out as a JSON string, quotes included: no "x" becomes "no \"x\"".
Reply failure_reply(const std::string& text) { return json_reply(Json(text), 400); }

// Answers one invoke exactly once, from any thread.
class SchemeResponder final : public Responder {
 public:
  // Takes a reference on the request, since the answer may come long after handle_ipc has
  // returned. send passes that reference on.
  SchemeResponder(GtkApp& app, WebKitURISchemeRequest* request, std::uint64_t window_id)
      : m_app(app), m_request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request))),
        m_window_id(window_id) {}

  ~SchemeResponder() override {
    // Runs when the last shared_ptr to the responder goes. If nobody has answered by then, the
    // page gets a failure instead of waiting forever.
    if (!m_done.exchange(true))
      send(failure_reply("The command ended without an answer. Try again."));
  }

  void resolve(Answer answer) override {
    // The exchange lets exactly one caller through, even when two threads answer at once; send
    // relies on this, as it gives m_request away.
    if (m_done.exchange(true)) return;
    // Bytes come first, then ready-made JSON text, then the JSON value. An empty json_text counts
    // as unset, so Answer::null() falls through and sends the text null.
    if (answer.is_bytes)
      send(Reply{200, true, std::move(answer.bytes)});
    else if (!answer.json_text.empty())
      send(Reply{200, false, Bytes(answer.json_text.begin(), answer.json_text.end())});
    else
      send(json_reply(answer.json));
  }

  void reject(std::string failure_text) override {
    if (m_done.exchange(true)) return;
    send(failure_reply(failure_text));
  }

 private:
  void send(Reply reply) {
    // The closure takes copies and never `this`: the responder may be destroyed before the main
    // thread runs it, and is already being destroyed when the destructor sends.
    GtkApp* app = &m_app;
    WebKitURISchemeRequest* request = m_request;
    m_request = nullptr;
    auto deliver = [app, request, id = m_window_id, reply = std::move(reply)]() mutable {
      // A window that has gone takes its pending answers with it.
      if (app->window_by_id(id)) finish(request, std::move(reply));
      // Drops the constructor's reference, also when the window has gone and nothing was sent.
      g_object_unref(request);
    };
    // The window lookup and finish run together on the main thread, so the window can't close
    // between them.
    if (app->is_main_thread())
      deliver();
    else
      app->post_main(std::move(deliver));
  }

  GtkApp& m_app;
  WebKitURISchemeRequest* m_request;
  std::uint64_t m_window_id;
  std::atomic<bool> m_done{false};
};

std::vector<Header> read_headers(WebKitURISchemeRequest* request) {
  std::vector<Header> out;
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!headers) return out;
  soup_message_headers_foreach(
      headers,
      [](const char* name, const char* value, gpointer data) {
        // Names are lower-cased here so that find_header and Invoke::header can compare exactly.
        static_cast<std::vector<Header>*>(data)->push_back({ascii_lower(name), value});
      },
      &out);
  return out;
}

Result<Bytes> read_body(WebKitURISchemeRequest* request, const std::vector<Header>& headers) {
  Bytes body;
  GObjectPtr<GInputStream> stream(webkit_uri_scheme_request_get_http_body(request));
  if (!stream) return body;
  // Only a capacity hint; the length comes from the stream. A value that isn't a number parses as
  // 0 and reserves nothing.
  for (const auto& h : headers)
    if (h.name == "content-length") body.reserve(std::strtoull(h.value.c_str(), nullptr, 10));
  constexpr std::size_t kChunk = 1 << 20;
  for (;;) {
    // Grows by 1 MiB, reads into the new part, then cuts back to what arrived. A read may come up
    // short, so only 0 bytes means the end: 1.5 MiB may arrive as 1 MiB, 0.5 MiB, then 0.
    const std::size_t at = body.size();
    body.resize(at + kChunk);
    GError* error = nullptr;
    const gssize n = g_input_stream_read(stream.get(), body.data() + at, kChunk, nullptr, &error);
    if (n < 0) {
      GErrorPtr owned(error);
      return fail(format("the request body couldn't be read ({})", error->message));
    }
    body.resize(at + static_cast<std::size_t>(n));
    if (n == 0) return body;
  }
}

// The name must be lower-case; the first match wins. The pointer is good only while the vector
// lives unchanged.
const std::string* find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (h.name == name) return &h.value;
  return nullptr;
}

// The three built-in commands a window may call: listen, unlisten and start dragging.
Result<Answer> run_builtin(GtkShellWindow& window, const std::string& name, const Json& args) {
  const auto bad = [&name] { return fail(format("invalid args for command {}", name)); };
  if (name == "plugin:event|listen") {
    // Each contains must come before its [], because reading a missing key of a const Json is
    // undefined. A raw call leaves args as an empty object, so it is refused here too.
    if (!args.is_object() || !args.contains("event") || !args["event"].is_string() ||
        !args.contains("handler") || !args["handler"].is_number_integer())
      return bad();
    PageListener listener;
    listener.event = args["event"].get<std::string>();
    listener.callback = args["handler"].get<std::int64_t>();
    // The target is optional: one of another shape is ignored, not refused, and leaves the label
    // at its default.
    if (args.contains("target") && args["target"].is_object()) {
      const Json& target = args["target"];
      if (target.contains("label") && target["label"].is_string())
        listener.label = target["label"].get<std::string>();
    }
    return Answer::of(window.add_listener(std::move(listener)));
  }
  if (name == "plugin:event|unlisten") {
    if (!args.is_object() || !args.contains("eventId") || !args["eventId"].is_number_integer())
      return bad();
    window.remove_listener(args["eventId"].get<std::int64_t>());
    return Answer::null();
  }
  if (name == "plugin:window|start_dragging") {
    window.start_dragging();
    return Answer::null();
  }
  return fail(config::acl_refusal(name));
}

}  // namespace

void handle_ipc(GtkApp& app, WebKitURISchemeRequest* request) {
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  GtkShellWindow* window = view ? app.window_of_view(view) : nullptr;
  const std::vector<Header> headers = read_headers(request);
  const std::string* origin = find_header(headers, "origin");
  const char* page_uri = view ? webkit_web_view_get_uri(view) : nullptr;
  // All must hold: a known window, the Origin header and the view's current address. The added "/"
  // stops a longer host name that merely begins with the origin from matching. Past the next
  // check, window is never null.
  const bool local = window && origin && *origin == kPageOrigin && page_uri &&
                     starts_with(page_uri, std::string(kPageOrigin) + "/");
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (!local || !method || std::string_view(method) != "POST") {
    log::warn("tessarune_lib", "refused a command call from outside the program's pages");
    finish(request, failure_reply("Only Tessarune's own pages may call its commands."));
    return;
  }
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  // Decoding comes before the "plugin:" test, so /plugin%3Aevent%7Clisten becomes
  // plugin:event|listen. A malformed escape gives null and so an empty name.
  GCharPtr decoded(raw_path ? g_uri_unescape_string(raw_path, nullptr) : nullptr);
  std::string name = decoded ? decoded.get() : "";
  if (!name.empty() && name.front() == '/') name.erase(0, 1);

  auto body = read_body(request, headers);
  if (!body) {
    finish(request, failure_reply(body.error()));
    return;
  }
  const std::string* type = find_header(headers, "content-type");
  // A prefix test, so a type with parameters after it still counts as raw.
  const bool raw = type && starts_with(*type, "application/octet-stream");

  Invoke invoke;
  invoke.command = std::move(name);
  invoke.raw = raw;
  invoke.headers = headers;
  invoke.window_label = window->label();
  invoke.window_id = window->id();
  if (raw) {
    // Raw calls keep args as the default empty object, and so does an empty JSON body; commands
    // without arguments can thus be posted with no body.
    invoke.bytes = std::move(*body);
  } else if (!body->empty()) {
    auto args = parse_args_json(std::string_view(reinterpret_cast<const char*>(body->data()),
                                                 body->size()));
    if (!args) {
      finish(request, failure_reply(args.error()));
      return;
    }
    invoke.args = std::move(*args);
  }

  // Every name with this prefix ends in this block, so the dispatcher never sees one.
  if (starts_with(invoke.command, "plugin:")) {
    if (!config::builtin_allowed(invoke.command, window->label(), local)) {
      finish(request, failure_reply(config::acl_refusal(invoke.command)));
      return;
    }
    auto answer = run_builtin(*window, invoke.command, invoke.args);
    finish(request, answer ? (answer->is_bytes ? Reply{200, true, std::move(answer->bytes)}
                                               : json_reply(answer->json))
                           : failure_reply(answer.error()));
    return;
  }

  // Made only after the early returns: each of them finishes the request itself, and a responder
  // destroyed there would answer a second time.
  invoke.responder = std::make_shared<SchemeResponder>(app, request, window->id());
  // Both copies are taken before invoke is moved away, as the refusal below needs them. If the
  // dispatcher has already answered, the reject is ignored.
  auto responder = invoke.responder;
  const std::string command = invoke.command;
  if (!app.config().commands->dispatch(app, std::move(invoke)))
    responder->reject(format("command {} not found", command));
}

}  // namespace tr::shell::gtk
