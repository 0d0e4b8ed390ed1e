// Serves the embedded page on our own URI scheme.
#include <string>

#include "shell/common/asset_server.h"
#include "shell/gtk/gtk_shell.h"

namespace qvl::shell::gtk {


namespace {

void serve_cb(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Only our one origin is served; any other host on the scheme is not found.
  std::optional<ServedAsset> served;
  if (uri != nullptr && is_own_origin(uri)) served = serve_asset(shell->context().assets, path != nullptr ? path : "/");
  if (!served) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  // The body moves into a GBytes that owns it until WebKit has read it.
  auto* body = new std::vector<std::uint8_t>(std::move(served->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             +[](gpointer p) { delete static_cast<std::vector<std::uint8_t>*>(p); },
                                             body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_content_type(response, served->content_type.c_str());
  // The same type as a header too, so the page's own fetch of an asset sees it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", served->content_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(Shell& shell) {
  webkit_web_context_register_uri_scheme(shell.web_context(), kScheme, serve_cb, &shell, nullptr);
  // A secure, CORS-enabled scheme: module scripts load, and local storage and
  // history routing work as they do on an http origin.
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context());
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace qvl::shell::gtk
