/*
 * Settings calls are recorded in a map, and one resource request is carried to a handler and its
 * answer back. The event args hold the request and its context; a handler reads the address,
 * method and headers from the request, walking the headers through an iterator. The answer is a
 * response object whose body was copied out of its stream at construction. Once the handler has
 * passed it to the args, the raiser reads it there through a plain accessor, so that read must
 * come after the handler has answered.
 */
#pragma once

// The web view's settings, and the requests it raises for the program's
// filters with the answers the program gives.

#include "fake_com.h"

namespace fakes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class Settings final : public Fake<StubICoreWebView2Settings3> {
public:
    // The accelerator key switch belongs to the third settings interface, so its id is listed
    // along with the two older ones.
    Settings() : Fake({IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3}) {}
    // Every switch starts as the runtime's default: on.
    std::map<std::string, BOOL> values{{"contextMenus", TRUE}, {"devTools", TRUE},    {"zoomControl", TRUE},
                                       {"statusBar", TRUE},    {"hostObjects", TRUE}, {"browserKeys", TRUE},
                                       {"scriptDialogs", TRUE}};
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override { return set("contextMenus", v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("devTools", v); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("zoomControl", v); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("statusBar", v); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return set("hostObjects", v); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override { return set("browserKeys", v); }
    HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL v) override { return set("scriptDialogs", v); }

private:
    // Indexing adds a missing name instead of failing, so a key that differs from the initial ones
    // leaves the default entry unchanged beside a new one.
    HRESULT set(const std::string& name, BOOL value) {
        values[name] = value;
        return S_OK;
    }
};

// The position starts on the first header, so a caller reads before it moves. The fields are the
// iterator's own, which lets it outlive the headers object it came from.
class HeaderIterator final : public Fake<StubICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit HeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> fields)
        : Fake({IID_ICoreWebView2HttpHeadersCollectionIterator}), fields_(std::move(fields)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        // Past the end, or with no headers at all, the call fails and leaves both outputs
        // untouched.
        if (at_ >= fields_.size()) return E_FAIL;
        *name = coString(fields_[at_].first);
        *value = coString(fields_[at_].second);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* has) override {
        *has = at_ < fields_.size();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE MoveNext(BOOL* has) override {
        // The position stops at the size. With two fields it goes from 0 to 1 and reports TRUE,
        // then to 2 and reports FALSE; further calls stay at 2.
        if (at_ < fields_.size()) ++at_;
        *has = at_ < fields_.size();
        return S_OK;
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> fields_;
    std::size_t at_ = 0;
};

class RequestHeaders final : public Fake<StubICoreWebView2HttpRequestHeaders> {
public:
    explicit RequestHeaders(std::vector<std::pair<std::wstring, std::wstring>> fields)
        : Fake({IID_ICoreWebView2HttpRequestHeaders}), fields_(std::move(fields)) {}
    // Each call gives a separate iterator at the first header, so two walks don't disturb each
    // other.
    HRESULT STDMETHODCALLTYPE GetIterator(ICoreWebView2HttpHeadersCollectionIterator** out) override {
        *out = new HeaderIterator(fields_);
        return S_OK;
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> fields_;
};

class ResourceRequest final : public Fake<StubICoreWebView2WebResourceRequest> {
public:
    ResourceRequest(std::wstring uri, std::wstring method, std::vector<std::pair<std::wstring, std::wstring>> headers)
        : Fake({IID_ICoreWebView2WebResourceRequest}),
          uri_(std::move(uri)),
          method_(std::move(method)),
          headers_(std::move(headers)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = coString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override {
        *method = coString(method_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** out) override {
        *out = new RequestHeaders(headers_);
        return S_OK;
    }

private:
    std::wstring uri_;
    std::wstring method_;
    std::vector<std::pair<std::wstring, std::wstring>> headers_;
};

// What the environment was asked to build as an answer.
class ResourceResponse final : public Fake<StubICoreWebView2WebResourceResponse> {
public:
    ResourceResponse(IStream* content, int code, std::wstring phrase, std::wstring fields)
        : Fake({IID_ICoreWebView2WebResourceResponse}),
          status(code),
          reason(std::move(phrase)),
          headers(std::move(fields)) {
        // An answer without content keeps an empty body.
        if (!content) return;
        // The stream is read from its current position in pieces: 5000 bytes may arrive as 4096
        // and 904, then a read of 0 ends the loop. A failed read also ends it, keeping what came
        // before. Appending by length preserves zero bytes.
        char buffer[4096];
        ULONG read = 0;
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) body.append(buffer, read);
    }
    int status;
    std::wstring reason;
    std::wstring headers;
    std::string body;
};

class ResourceRequestedArgs final : public Fake<StubICoreWebView2WebResourceRequestedEventArgs> {
public:
    ResourceRequestedArgs(ComPtr<ResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : Fake({IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(std::move(request)), context_(context) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        // The caller gets a reference of its own to release, while the args keep theirs.
        request_->AddRef();
        *out = request_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = context_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // The cast is unchecked, so the response must be a ResourceResponse from these fakes. A
        // later answer replaces an earlier one.
        response_ = ComPtr<ResourceResponse>::share(static_cast<ResourceResponse*>(response));
        return S_OK;
    }
    // Null until an answer is set. The pointer is borrowed: use it while the args live and the
    // answer isn't replaced.
    const ResourceResponse* response() const { return response_.get(); }

private:
    ComPtr<ResourceRequest> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    ComPtr<ResourceResponse> response_;
};

#pragma GCC diagnostic pop

}  // namespace fakes
