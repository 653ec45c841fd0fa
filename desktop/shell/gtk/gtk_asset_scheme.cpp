/*
 * Translates a web view request into the toolkit-neutral Request, has serveAsset fill a
 * ResponseWriter, and hands the outcome back to WebKit. The reply is complete in memory before
 * WebKit receives any of it. A URI that does not parse or names another host ends in a not-found
 * error and never reaches the handler.
 */
#include "gtk_asset_scheme.h"

#include <string>

#include "gobject_handles.h"
#include "gtk_own_origin.h"

namespace shell::gtk {
namespace {

void finishNotFound(WebKitURISchemeRequest* request) {
    const GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
}

}  // namespace

void answerAssetRequest(WebKitURISchemeRequest* request, const AssetOptions& assets) {
    const GUriPtr uri(g_uri_parse(webkit_uri_scheme_request_get_uri(request), G_URI_FLAGS_ENCODED, nullptr));
    // g_strcmp0 accepts null, so a URI without a host is turned away too.
    if (!uri || g_strcmp0(g_uri_get_host(uri.get()), originHost) != 0) {
        finishNotFound(request);
        return;
    }

    Request incoming;
    const gchar* method = webkit_uri_scheme_request_get_http_method(request);
    incoming.method = method ? method : "GET";
    const gchar* rawPath = g_uri_get_path(uri.get());
    // The parse kept the escapes, so the path is decoded exactly once: "/a%2520b" becomes
    // "/a%20b". Null comes back for "%00", and the path then stays encoded.
    const GCharPtr path(g_uri_unescape_string(rawPath, nullptr));
    incoming.path = path ? path.get() : rawPath;
    if (incoming.path.empty() || incoming.path.front() != '/') incoming.path.insert(0, 1, '/');
    // Unlike the path, the query keeps its percent escapes.
    if (const gchar* query = g_uri_get_query(uri.get())) incoming.query = query;
    if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request)) {
        soup_message_headers_foreach(
            headers,
            [](const char* name, const char* value, gpointer target) {
                // Adding rather than setting keeps each value of a repeated header.
                static_cast<Headers*>(target)->add(name, value);
            },
            &incoming.headers);
    }

    ResponseWriter reply;
    serveAsset(assets.files, assets.handler, incoming, reply);

    const std::string& body = reply.body();
    // Copies the body: WebKit may still be reading the stream after this function has returned and
    // `reply` is gone.
    const GBytesPtr bytes(g_bytes_new(body.data(), body.size()));
    const GObjectPtr<GInputStream> stream = adopt(g_memory_input_stream_new_from_bytes(bytes.get()));
    const GObjectPtr<WebKitURISchemeResponse> response =
        adopt(webkit_uri_scheme_response_new(stream.get(), static_cast<gint64>(body.size())));
    webkit_uri_scheme_response_set_status(response.get(), static_cast<guint>(reply.status()), nullptr);
    // WebKit needs the type as a property to render a document, and as a
    // header for scripts to see it.
    if (const std::string type = reply.headers().get("Content-Type"); !type.empty()) {
        webkit_uri_scheme_response_set_content_type(response.get(), type.c_str());
    }
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : reply.headers().joined()) {
        soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

}  // namespace shell::gtk
