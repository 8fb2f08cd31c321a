/*
 * Answers the web view's requests for the application's scheme with entries of the asset table.
 * Registration hands WebKit a pointer to the table; each request then has its host checked and its
 * path looked up, and ends in exactly one finish call, with an error or with a response. The body
 * is not copied into the stream, so its lifetime is tied to the stream object.
 */
#include "asset_scheme.h"

#include <libsoup/soup.h>

#include <string>

#include "app/asset_table.h"
#include "base/logger.h"

namespace korvelt::shell {

namespace {

void finish_with_error(WebKitURISchemeRequest* request, int code, const char* text) {
  GError* error = g_error_new_literal(g_quark_from_static_string("korvelt-assets"), code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void handle_request(WebKitURISchemeRequest* request, gpointer user_data) {
  const auto& assets = *static_cast<const AssetTable*>(user_data);
  GUri* uri = g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED_PATH, nullptr);
  // g_strcmp0 accepts a null host, so an address without one gets a 404 too.
  if (uri == nullptr || g_strcmp0(g_uri_get_host(uri), "localhost") != 0) {
    if (uri != nullptr) g_uri_unref(uri);
    finish_with_error(request, 404, "Not found");
    return;
  }
  const std::string path = g_uri_get_path(uri);
  g_uri_unref(uri);

  // The result has two layers: an empty outer value means no such asset (404), an error inside it
  // means the asset was found but did not decode (500).
  auto served = assets.serve(path);
  if (!served) {
    finish_with_error(request, 404, "Not found");
    return;
  }
  if (!*served) {
    log::error(log::target::kShell, "asset could not be decoded", {{"error", served->error().message}});
    finish_with_error(request, 500, "The page could not be loaded.");
    return;
  }
  auto* body = new std::string(std::move((*served)->body));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      body->data(), static_cast<gssize>(body->size()), [](gpointer) {});
  // The stream only points into body, so body is deleted together with the stream, when its last
  // reference goes. That is why the stream's own free function does nothing.
  g_object_set_data_full(G_OBJECT(stream), "korvelt-body", body,
                         [](gpointer data) { delete static_cast<std::string*>(data); });

  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(body->size()));
  const std::string content_type((*served)->content_type);
  webkit_uri_scheme_response_set_content_type(response, content_type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", content_type.c_str());
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "korvelt://localhost");
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  if ((*served)->is_html) {
    soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  }
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Gives up only this function's references; WebKit holds its own for as long as it still reads
  // the body.
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, const AssetTable& assets) {
  // The table is passed by address with no destroy function, so it must outlive the context's use
  // of it. The const_cast only fits the gpointer parameter; handle_request reads the table as
  // const again.
  webkit_web_context_register_uri_scheme(context, kAppScheme, handle_request,
                                         const_cast<AssetTable*>(&assets), nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
}

}  // namespace korvelt::shell
