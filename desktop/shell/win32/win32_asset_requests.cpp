// Requests for the window's own origin, answered from the asset service.

#include <windows.h>

#include "win32_asset_requests.h"

#include <shlwapi.h>

#include "com_handles.h"
#include "win32_own_origin.h"
#include "win32_text.h"

namespace shell::win32 {
namespace {

// Returns 0 to 15 for a hex digit of either case ('f' gives 5 + 10 = 15) and -1 for any other
// character, so that percentDecode can tell a bad digit from a zero.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass, never rescanning its output: "%41" becomes 4 * 16 + 1 = 65, 'A', while
// "%2541" becomes "%41" and stays so. A '%' without two hex digits after it is kept as it stands,
// and '+' is not turned into a space.
std::string percentDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hexValue(text[i + 1]);
            const int low = hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// A status not listed gets an empty phrase, never null; the number itself still goes out
// unchanged.
const wchar_t* reasonPhrase(int status) {
    switch (status) {
        case 200: return L"OK";
        case 204: return L"No Content";
        case 301: return L"Moved Permanently";
        case 302: return L"Found";
        case 304: return L"Not Modified";
        case 400: return L"Bad Request";
        case 403: return L"Forbidden";
        case 404: return L"Not Found";
        case 405: return L"Method Not Allowed";
        case 500: return L"Internal Server Error";
        default: return L"";
    }
}

}  // namespace

// Splits an address of the window's origin into the request the asset
// service reads.
Request assetRequest(std::wstring_view uri, std::wstring_view method) {
    Request request;
    request.method = method.empty() ? "GET" : narrow(method);
    // Cuts one character less than the origin's length, so its closing '/' stays as the start of
    // the path. The min keeps substr from throwing on an address shorter than that.
    std::string rest = narrow(uri.substr(std::min(uri.size(), originUri.size() - 1)));
    // The fragment goes first, since a '?' behind the '#' belongs to it and must not start a
    // query.
    if (const std::size_t hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
    if (const std::size_t question = rest.find('?'); question != std::string::npos) {
        request.query = rest.substr(question + 1);
        rest.resize(question);
    }
    // Decoded only after the split, so an encoded "%3F" stays part of the path. "/a%20b?x=1#t"
    // gives the path "/a b" and the query "x=1", which is left encoded.
    std::string path = percentDecode(rest);
    request.path = !path.empty() && path.front() == '/' ? std::move(path) : std::string(1, '/').append(path);
    return request;
}

// Returns null when the response could not be created; answerAssetRequest turns that into E_FAIL.
ComPtr<ICoreWebView2WebResourceResponse> assetResponse(ICoreWebView2Environment* environment,
                                                       const ResponseWriter& reply) {
    const std::string& body = reply.body();
    // The stream holds its own copy of the body, so the response does not depend on `reply`
    // staying alive. The call returns a reference that is ours already, hence adopt.
    ComPtr<IStream> stream = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    std::wstring headers;
    // One field a line, lines ended by "\n" as the call documents
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2environment#createwebresourceresponse).
    for (const auto& [name, value] : reply.headers().joined()) headers += widen(name) + L": " + widen(value) + L"\n";
    // Drops the newline behind the last field, leaving newlines only between fields.
    if (!headers.empty()) headers.pop_back();
    ComPtr<ICoreWebView2WebResourceResponse> response;
    environment->CreateWebResourceResponse(stream.get(), reply.status(), reasonPhrase(reply.status()), headers.c_str(),
                                           response.put());
    return response;
}

HRESULT answerAssetRequest(ICoreWebView2Environment* environment, ICoreWebView2WebResourceRequestedEventArgs* args,
                           const AssetOptions& assets, bool allowed) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request) return E_FAIL;
    CoTaskString uri;
    CoTaskString method;
    request->get_Uri(uri.put());
    request->get_Method(method.put());

    ResponseWriter reply;
    if (!allowed || !isOwnOrigin(uri.view())) {
        // Answered all the same: left alone, the request would go to the
        // network, and ".localhost" reaches this machine's own servers.
        reply.writeHeader(403);
    } else {
        Request incoming = assetRequest(uri.view(), method.view());
        ComPtr<ICoreWebView2HttpRequestHeaders> headers;
        ComPtr<ICoreWebView2HttpHeadersCollectionIterator> iterator;
        // Without readable headers the request is still served, just with none.
        if (SUCCEEDED(request->get_Headers(headers.put())) && headers &&
            SUCCEEDED(headers->GetIterator(iterator.put())) && iterator) {
            BOOL more = FALSE;
            iterator->get_HasCurrentHeader(&more);
            while (more) {
                CoTaskString name;
                CoTaskString value;
                // A header that cannot be read is skipped and the rest are still passed on.
                if (SUCCEEDED(iterator->GetCurrentHeader(name.put(), value.put()))) {
                    incoming.headers.add(narrow(name.view()), narrow(value.view()));
                }
                // A failed step may leave `more` TRUE, which would keep the loop going forever.
                if (FAILED(iterator->MoveNext(&more))) break;
            }
        }
        serveAsset(assets.files, assets.handler, incoming, reply);
    }
    const ComPtr<ICoreWebView2WebResourceResponse> response = assetResponse(environment, reply);
    if (!response) return E_FAIL;
    return args->put_Response(response.get());
}

}  // namespace shell::win32
