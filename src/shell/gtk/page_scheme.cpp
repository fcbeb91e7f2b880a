// Serves the embedded pages at the page origin, each under the content security policy.
#include <gio/gio.h>

#include "base/log.h"
#include "base/text.h"
#include "config/asset_table.h"
#include "shell/gtk/gobject_ptr.h"
#include "shell/gtk/gtk_app.h"

namespace tr::shell::gtk {

namespace {

// Answers a page request from the asset table: serve_page checks the address, decodes the path,
// finds and decompresses the entry, then sends it with its headers. Each failure on the way ends
// in finish_not_found, so a request is finished exactly once.
void finish_not_found(WebKitURISchemeRequest* request, const std::string& what) {
  GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "%s not found", what.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

const config::AssetEntry* lookup(const config::AssetTable& table, const std::string& path) {
  // The table is looked up by path alone; the usual fallbacks find nothing in ours.
  for (const std::string& candidate : {path, path + ".html", path + "/index.html",
                                       std::string("index.html")})
    if (const auto* entry = table.find(candidate)) return entry;
  return nullptr;
}

}  // namespace

void serve_page(GtkApp& app, WebKitURISchemeRequest* request) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* raw_path = webkit_uri_scheme_request_get_path(request);
  if (!uri || !starts_with(uri, std::string(kPageOrigin) + "/") || !raw_path) {
    finish_not_found(request, uri ? uri : "page");
    return;
  }
  GCharPtr decoded(g_uri_unescape_string(raw_path, nullptr));
  // A path with a malformed escape is looked up undecoded: /a%20b becomes /a b, while /a%zz stays
  // as it is.
  const std::string path = decoded ? decoded.get() : raw_path;
  const auto* entry = lookup(*app.config().pages, path);
  if (!entry) {
    finish_not_found(request, path);
    return;
  }
  auto plain = config::decompress(*entry);
  if (!plain) {
    // The page sees the same answer as for a missing file; only the log tells the two apart.
    log::error("tessarune_lib", "page {} couldn't be read: {}", path, plain.error());
    finish_not_found(request, path);
    return;
  }
  // Typed by the entry's own path, not the one asked for, since lookup may have matched with .html
  // added.
  const std::string_view type = config::content_type_for(entry->path);
  // g_bytes_new copies the data, so the response doesn't depend on plain, which dies when this
  // function returns.
  GBytes* bytes = g_bytes_new(plain->data(), plain->size());
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes));
  g_bytes_unref(bytes);
  GObjectPtr<WebKitURISchemeResponse> response(
      webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(plain->size())));
  webkit_uri_scheme_response_set_content_type(response.get(), std::string(type).c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  // An exact comparison: a type with parameters, such as a charset, would go out without the
  // policy.
  if (type == "text/html")
    soup_message_headers_append(headers, "Content-Security-Policy",
                                app.config().content_security_policy.c_str());
  // The header set replaces what set_content_type gave, so it carries the type itself.
  soup_message_headers_append(headers, "Content-Type", std::string(type).c_str());
  // The browser won't guess another type, so a wrong one from content_type_for can keep a script
  // or style from loading.
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace tr::shell::gtk
