#pragma once

// Stand-ins for the web view's COM objects: each plays the few methods the
// backend calls and records what it was told, so tests can check the
// backend's use of the web view without a runtime.

#include <windows.h>

#include <WebView2.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwctype>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "com_handles.h"
#include "webview_stubs.h"
#include "win32_load_failure_notice.h"

namespace fakes {

using shell::win32::ComPtr;

inline LPWSTR coString(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// What a closed web view answers to every call: after Close "all methods
// fail and event handlers stop running"
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2controller.close;
// the runtime reports ERROR_INVALID_STATE).
inline const HRESULT closedResult = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

// The filter's address pattern: "*" matches any run of characters and "?"
// one (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_22).
inline bool wildcardMatch(std::wstring_view pattern, std::wstring_view text) {
    if (pattern.empty()) return text.empty();
    if (pattern.front() == L'*') {
        for (std::size_t skip = 0; skip <= text.size(); ++skip) {
            if (wildcardMatch(pattern.substr(1), text.substr(skip))) return true;
        }
        return false;
    }
    if (text.empty()) return false;
    if (pattern.front() != L'?' && towlower(pattern.front()) != towlower(text.front())) return false;
    return wildcardMatch(pattern.substr(1), text.substr(1));
}

// Which runtime the fakes play: today's, or the oldest the program accepts
// (122.0.2365.46), which knows no interface added after it.
enum class Profile { current, runtime122 };

// Where a request comes from, as the runtime tells its sources apart.
enum class Source { mainFrame, sameOriginFrame, crossOriginFrame, sharedWorker, serviceWorker };

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting and QueryInterface for one stub and the interfaces it
// stands for (its base chain shares one pointer).
template <typename Stub>
class Fake : public Stub {
public:
    explicit Fake(std::initializer_list<IID> iids) : iids_(iids) {}
    explicit Fake(std::vector<IID> iids) : iids_(std::move(iids)) {}
    virtual ~Fake() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        bool known = IsEqualIID(riid, IID_IUnknown);
        for (const IID& iid : iids_) known = known || IsEqualIID(riid, iid);
        if (!known) return E_NOINTERFACE;
        *object = static_cast<Stub*>(this);
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::vector<IID> iids_;
    std::atomic<ULONG> references_{1};
};

template <typename T, typename... Args>
ComPtr<T> make(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

class Settings final : public Fake<StubICoreWebView2Settings3> {
public:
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
    HRESULT set(const std::string& name, BOOL value) {
        values[name] = value;
        return S_OK;
    }
};

class HeaderIterator final : public Fake<StubICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit HeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> fields)
        : Fake({IID_ICoreWebView2HttpHeadersCollectionIterator}), fields_(std::move(fields)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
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
        if (!content) return;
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
        request_->AddRef();
        *out = request_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = context_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        response_ = ComPtr<ResourceResponse>::share(static_cast<ResourceResponse*>(response));
        return S_OK;
    }
    const ResourceResponse* response() const { return response_.get(); }

private:
    ComPtr<ResourceRequest> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    ComPtr<ResourceResponse> response_;
};

class NavigationStartingArgs final : public Fake<StubICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationStartingArgs(std::wstring uri, UINT64 id = 0, bool user = true)
        : Fake({IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)), id_(id), user_(user) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = coString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel;
        return S_OK;
    }
    BOOL cancelled = FALSE;

private:
    std::wstring uri_;
    UINT64 id_;
    bool user_;
};

// Holds back the runtime's reading of an event's answer until Complete,
// which runs once
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2deferral).
class Deferral final : public Fake<StubICoreWebView2Deferral> {
public:
    explicit Deferral(std::function<void()> completed)
        : Fake({IID_ICoreWebView2Deferral}), completed_(std::move(completed)) {}
    HRESULT STDMETHODCALLTYPE Complete() override {
        if (!completed_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        std::exchange(completed_, {})();
        return S_OK;
    }

private:
    std::function<void()> completed_;
};

// Args whose answer the runtime reads as the handler returns, or, when the
// handler took a deferral, once that completes.
template <typename Args>
class Answerable {
public:
    // Set by the web view: what it does with the answer.
    std::function<void(Args&)> onAnswer;
    bool deferred = false;

    // The runtime reads the answer; once only.
    void read() {
        if (const auto answered = std::exchange(onAnswer, {})) answered(static_cast<Args&>(*this));
    }

protected:
    HRESULT deferral(Args* self, ICoreWebView2Deferral** out) {
        if (!out) return E_POINTER;
        deferred = true;
        *out = new Deferral([keep = ComPtr<Args>::share(self)] { keep->read(); });
        return S_OK;
    }
};

// A page's alert, confirm, prompt or beforeunload, as the runtime hands it
// over
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2scriptdialogopeningeventargs).
class ScriptDialogArgs final : public Fake<StubICoreWebView2ScriptDialogOpeningEventArgs>,
                               public Answerable<ScriptDialogArgs> {
public:
    ScriptDialogArgs(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, std::wstring uri, std::wstring message, std::wstring initial)
        : Fake({IID_ICoreWebView2ScriptDialogOpeningEventArgs}),
          kind_(kind),
          uri_(std::move(uri)),
          message_(std::move(message)),
          initial_(std::move(initial)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = coString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Kind(COREWEBVIEW2_SCRIPT_DIALOG_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    // Empty for beforeunload.
    HRESULT STDMETHODCALLTYPE get_Message(LPWSTR* message) override {
        *message = coString(message_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultText(LPWSTR* text) override {
        *text = coString(initial_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResultText(LPWSTR* text) override {
        *text = coString(result);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultText(LPCWSTR text) override {
        result = text;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Accept() override {
        accepted = true;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(this, out); }
    bool accepted = false;
    std::wstring result;

private:
    COREWEBVIEW2_SCRIPT_DIALOG_KIND kind_;
    std::wstring uri_, message_, initial_;
};

// What a loaded page's beforeunload does when a navigation would leave it.
enum class Leaving { letsGo, objects, hangs };

// What became of a page's alert, confirm or prompt.
struct ScriptAnswer {
    bool raised = false;  // to the program; false: the runtime's own dialog
    bool accepted = false;
    std::wstring text;
};

// How a top-level navigation ended: the same id as it started with, and for
// a failure the reason
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs;
// the statuses:
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_web_error_status).
class NavigationCompletedArgs final : public Fake<StubICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status)
        : Fake({IID_ICoreWebView2NavigationCompletedEventArgs}), id_(id), success_(success), status_(status) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        *success = success_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override {
        *status = status_;
        return S_OK;
    }

private:
    UINT64 id_;
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
};

// What took the view for a top-level navigation, before its content loads:
// the runtime's error page or the navigation's own document. A navigation
// that loads nothing (a download, a 204 answer, a stopped one) raises none
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2contentloadingeventargs,
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events).
class ContentLoadingArgs final : public Fake<StubICoreWebView2ContentLoadingEventArgs> {
public:
    ContentLoadingArgs(UINT64 id, bool errorPage)
        : Fake({IID_ICoreWebView2ContentLoadingEventArgs}), id_(id), errorPage_(errorPage) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override {
        *id = id_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
        *value = errorPage_;
        return S_OK;
    }

private:
    UINT64 id_;
    bool errorPage_;
};

class SourceChangedArgs final : public Fake<StubICoreWebView2SourceChangedEventArgs> {
public:
    explicit SourceChangedArgs(bool newDocument)
        : Fake({IID_ICoreWebView2SourceChangedEventArgs}), newDocument_(newDocument) {}
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* value) override {
        *value = newDocument_;
        return S_OK;
    }

private:
    bool newDocument_;
};

// A page's request for a permission
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs).
class PermissionArgs final : public Fake<StubICoreWebView2PermissionRequestedEventArgs3>,
                             public Answerable<PermissionArgs> {
public:
    PermissionArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind)
        : Fake({IID_ICoreWebView2PermissionRequestedEventArgs, IID_ICoreWebView2PermissionRequestedEventArgs2,
                IID_ICoreWebView2PermissionRequestedEventArgs3}),
          uri_(std::move(uri)),
          kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = coString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override {
        state = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_SavesInProfile(BOOL value) override {
        savesInProfile = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(this, out); }
    // Left at the default, the runtime asks the user itself.
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    // By default the answer is kept in the profile for the origin and kind.
    BOOL savesInProfile = TRUE;

private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
};

class ProcessFailedArgs final : public Fake<StubICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Fake({IID_ICoreWebView2ProcessFailedEventArgs}), kind_(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }

private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
};

// What a page's window.open asked for
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2windowfeatures).
// A link with a target, or window.open(url) alone, asks for nothing: no
// size, no place, and every bar shown.
struct Features {
    bool hasPosition = false, hasSize = false;
    UINT32 left = 0, top = 0, width = 0, height = 0;
    bool toolbar = true, menuBar = true;
};

class WindowFeatures final : public Fake<StubICoreWebView2WindowFeatures> {
public:
    explicit WindowFeatures(Features asked) : Fake({IID_ICoreWebView2WindowFeatures}), f_(asked) {}
    HRESULT STDMETHODCALLTYPE get_HasPosition(BOOL* v) override { return put(v, f_.hasPosition); }
    HRESULT STDMETHODCALLTYPE get_HasSize(BOOL* v) override { return put(v, f_.hasSize); }
    HRESULT STDMETHODCALLTYPE get_Left(UINT32* v) override { return put(v, f_.left); }
    HRESULT STDMETHODCALLTYPE get_Top(UINT32* v) override { return put(v, f_.top); }
    HRESULT STDMETHODCALLTYPE get_Width(UINT32* v) override { return put(v, f_.width); }
    HRESULT STDMETHODCALLTYPE get_Height(UINT32* v) override { return put(v, f_.height); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayToolbar(BOOL* v) override { return put(v, f_.toolbar); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayMenuBar(BOOL* v) override { return put(v, f_.menuBar); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayStatus(BOOL* v) override { return put(v, true); }
    HRESULT STDMETHODCALLTYPE get_ShouldDisplayScrollBars(BOOL* v) override { return put(v, true); }

private:
    template <typename T, typename V>
    static HRESULT put(T* out, V value) {
        if (!out) return E_POINTER;
        *out = static_cast<T>(value);
        return S_OK;
    }
    Features f_;
};

class WebView;
inline bool sameEnvironment(ICoreWebView2* a, ICoreWebView2* b);
inline bool navigatedBefore(ICoreWebView2* view);
inline bool readyForContent(ICoreWebView2* view);

// A page's request for a new window. The runtime reads the answer as the
// handler returns or, with a deferral, once that completes; the opener's
// scripts wait until then. A new window set after that is not taken; one
// must come from the opener's environment and must not have navigated
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs,
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_newwindowrequested).
class NewWindowArgs final : public Fake<StubICoreWebView2NewWindowRequestedEventArgs>,
                            public Answerable<NewWindowArgs> {
public:
    NewWindowArgs(ICoreWebView2* opener, std::wstring uri, bool user, Features features)
        : Fake({IID_ICoreWebView2NewWindowRequestedEventArgs}),
          opener_(opener),
          uri_(std::move(uri)),
          user_(user),
          features_(features) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = coString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* user) override {
        *user = user_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** out) override {
        *out = new WindowFeatures(features_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        if (read_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) override {
        if (read_ || newWindow) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        if (!window || !sameEnvironment(window, opener_) || navigatedBefore(window)) return E_INVALIDARG;
        newWindow = ComPtr<ICoreWebView2>::share(window);
        readyWhenSet = readyForContent(window);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(this, out); }
    // The runtime has read the answer: the opener's scripts go on.
    void markRead() { read_ = true; }
    bool answered() const { return read_; }
    BOOL handled = FALSE;
    ComPtr<ICoreWebView2> newWindow;
    // The new window's settings and handlers were in place when it was set,
    // and nothing that must follow it (the request filter) came first.
    bool readyWhenSet = false;

private:
    ICoreWebView2* opener_;
    std::wstring uri_;
    bool user_;
    Features features_;
    bool read_ = false;
};

class WebMessageArgs final : public Fake<StubICoreWebView2WebMessageReceivedEventArgs> {
public:
    WebMessageArgs(std::wstring source, std::wstring text)
        : Fake({IID_ICoreWebView2WebMessageReceivedEventArgs}), source_(std::move(source)), text_(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = coString(source_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
        *text = coString(text_);
        return S_OK;
    }

private:
    std::wstring source_;
    std::wstring text_;
};

class AcceleratorKeyArgs final : public Fake<StubICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    AcceleratorKeyArgs(UINT key, COREWEBVIEW2_KEY_EVENT_KIND kind, bool wasDown)
        : Fake({IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), key_(key), kind_(kind), wasDown_(wasDown) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = kind_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* status) override {
        *status = {};
        status->RepeatCount = 1;
        status->WasKeyDown = wasDown_;
        status->IsKeyReleased =
            kind_ == COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP || kind_ == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
        status->IsMenuKeyDown = GetKeyState(VK_MENU) < 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* key) override {
        *key = key_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    BOOL handled = FALSE;

private:
    UINT key_;
    COREWEBVIEW2_KEY_EVENT_KIND kind_;
    bool wasDown_;
};

// A download on its way; it ends when the test says so
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2downloadoperation).
class DownloadOperation final : public Fake<StubICoreWebView2DownloadOperation> {
public:
    DownloadOperation() : Fake({IID_ICoreWebView2DownloadOperation}) {}
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* h,
                                               EventRegistrationToken* token) override {
        handlers_.emplace_back(++issued_, ComPtr<ICoreWebView2StateChangedEventHandler>::share(h));
        if (token) token->value = issued_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) override {
        std::erase_if(handlers_, [token](const auto& kept) { return kept.first == token.value; });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* value) override {
        *value = state;
        return S_OK;
    }
    void finish(COREWEBVIEW2_DOWNLOAD_STATE ended) {
        state = ended;
        // A handler may take itself or another back as it runs.
        const auto handlers = handlers_;
        for (const auto& [token, h] : handlers) {
            if (registered(token)) h->Invoke(this, nullptr);
        }
    }
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;

    // Handlers registered and not taken back.
    std::size_t listeners() const { return handlers_.size(); }

private:
    bool registered(INT64 token) const {
        return std::any_of(handlers_.begin(), handlers_.end(),
                           [token](const auto& kept) { return kept.first == token; });
    }
    INT64 issued_ = 0;
    std::vector<std::pair<INT64, ComPtr<ICoreWebView2StateChangedEventHandler>>> handlers_;
};

// The runtime reads Cancel and the path as the handler returns, or once the
// deferral it took completes; a cancelled download shows nothing
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2downloadstartingeventargs).
class DownloadArgs final : public Fake<StubICoreWebView2DownloadStartingEventArgs>, public Answerable<DownloadArgs> {
public:
    explicit DownloadArgs(std::wstring proposed)
        : Fake({IID_ICoreWebView2DownloadStartingEventArgs}), path(std::move(proposed)) {}
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override {
        *out = coString(path);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override {
        path = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
        operation->AddRef();
        *out = operation.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override {
        cancelled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* value) override {
        *value = cancelled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(this, out); }
    std::wstring path;
    BOOL handled = FALSE;
    BOOL cancelled = FALSE;
    ComPtr<DownloadOperation> operation = make<DownloadOperation>();
};

// One event's handler. add_XXX hands back a token, and remove_XXX with that
// token takes the handler back: it is not called again
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2,
// each event's add_ and remove_ pair). A token of an earlier registration
// takes nothing back.
template <typename Handler>
struct Registered {
    ComPtr<Handler> handler;
    EventRegistrationToken token{};
    void keep(Handler* h, EventRegistrationToken* given) {
        handler = ComPtr<Handler>::share(h);
        token = {++issued_};
        if (given) *given = token;
    }
    void remove(EventRegistrationToken taken) {
        if (handler && taken.value == token.value) handler = {};
    }

private:
    INT64 issued_ = 0;
};

// A page's notification as the runtime hands it over. The Report calls fail
// with ERROR_INVALID_STATE unless the event was handled, and Clicked and
// Closed unless it was reported shown
// (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2notification.reportclicked,
// https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2notification.reportclosed);
// `events` is what the page's show, click and close handlers heard.
class Notification final : public Fake<StubICoreWebView2Notification> {
public:
    Notification(std::wstring titled, std::wstring saying)
        : Fake({IID_ICoreWebView2Notification}), title(std::move(titled)), body(std::move(saying)) {}
    std::wstring title, body;
    bool handled = false, shown = false;
    std::vector<std::wstring> events;
    Registered<ICoreWebView2NotificationCloseRequestedEventHandler> closeRequested;

    HRESULT STDMETHODCALLTYPE get_Title(LPWSTR* out) override {
        *out = coString(title);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Body(LPWSTR* out) override {
        *out = coString(body);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_CloseRequested(ICoreWebView2NotificationCloseRequestedEventHandler* h,
                                                 EventRegistrationToken* token) override {
        closeRequested.keep(h, token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_CloseRequested(EventRegistrationToken token) override {
        closeRequested.remove(token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReportShown() override {
        if (!handled) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        shown = true;
        events.push_back(L"show");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReportClicked() override { return report(L"click"); }
    HRESULT STDMETHODCALLTYPE ReportClosed() override { return report(L"close"); }
    // The page calls close() on it; the host hears CloseRequested.
    void closeByPage() {
        if (const auto h = closeRequested.handler) h->Invoke(this, nullptr);
    }

private:
    HRESULT report(const wchar_t* event) {
        if (!handled || !shown) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        events.push_back(event);
        return S_OK;
    }
};

class NotificationArgs final : public Fake<StubICoreWebView2NotificationReceivedEventArgs>,
                               public Answerable<NotificationArgs> {
public:
    explicit NotificationArgs(ComPtr<Notification> received)
        : Fake({IID_ICoreWebView2NotificationReceivedEventArgs}), notification(std::move(received)) {}
    ComPtr<Notification> notification;

    HRESULT STDMETHODCALLTYPE get_Notification(ICoreWebView2Notification** out) override {
        notification->AddRef();
        *out = notification.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_SenderOrigin(LPWSTR* out) override {
        *out = coString(L"https://crm.example.cz");
        return S_OK;
    }
    // Once handled, always handled.
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        notification->handled = notification->handled || value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = notification->handled;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** out) override { return deferral(this, out); }
};

// Later, from the window thread's message loop: how the runtime answers
// every asynchronous call.
using Poster = std::function<void(std::function<void()>)>;

struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources;
};

inline std::vector<IID> webViewInterfaces(Profile profile) {
    std::vector<IID> iids = {IID_ICoreWebView2,    IID_ICoreWebView2_2,  IID_ICoreWebView2_3,  IID_ICoreWebView2_4,
                             IID_ICoreWebView2_5,  IID_ICoreWebView2_6,  IID_ICoreWebView2_7,  IID_ICoreWebView2_8,
                             IID_ICoreWebView2_9,  IID_ICoreWebView2_10, IID_ICoreWebView2_11, IID_ICoreWebView2_12,
                             IID_ICoreWebView2_13, IID_ICoreWebView2_14, IID_ICoreWebView2_15, IID_ICoreWebView2_16,
                             IID_ICoreWebView2_17, IID_ICoreWebView2_18, IID_ICoreWebView2_19, IID_ICoreWebView2_20,
                             IID_ICoreWebView2_21, IID_ICoreWebView2_22};
    if (profile == Profile::runtime122) return iids;
    for (const IID& iid : {IID_ICoreWebView2_23, IID_ICoreWebView2_24}) iids.push_back(iid);
    return iids;
}

class WebView final : public Fake<StubICoreWebView2_24> {
public:
    WebView(Profile profile, Poster poster)
        : Fake(webViewInterfaces(profile)), settings(make<Settings>()), post_(std::move(poster)) {}

    ComPtr<Settings> settings;
    std::wstring source = L"about:blank";
    // The document shown, when the program answered its request; empty
    // for one from the network.
    std::string page;
    std::vector<std::wstring> navigations;
    UINT64 lastNavigationId = 0;
    int reloads = 0;
    std::vector<Filter> filters;
    std::vector<std::wstring> scripts;
    // Scripts whose completion has been reported; navigating before then
    // leaves the first document without them.
    std::size_t scriptsReady = 0;
    std::vector<std::wstring> posted;
    // Addresses that went on to the network, no filter of ours covering them.
    std::vector<std::wstring> network;
    // How many scripts were ready when each navigation started.
    std::vector<std::size_t> scriptsAtNavigation;
    bool closed = false;
    Registered<ICoreWebView2NavigationStartingEventHandler> navigationStarting, frameNavigationStarting;
    Registered<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
    Registered<ICoreWebView2ContentLoadingEventHandler> contentLoading;
    Registered<ICoreWebView2SourceChangedEventHandler> sourceChanged;
    Registered<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested;
    Registered<ICoreWebView2WebMessageReceivedEventHandler> webMessage;
    Registered<ICoreWebView2NewWindowRequestedEventHandler> newWindow;
    Registered<ICoreWebView2DownloadStartingEventHandler> downloadStarting;
    Registered<ICoreWebView2ProcessFailedEventHandler> processFailed;
    Registered<ICoreWebView2PermissionRequestedEventHandler> permissionRequested;
    Registered<ICoreWebView2ScriptDialogOpeningEventHandler> scriptDialogOpening;
    Registered<ICoreWebView2DocumentTitleChangedEventHandler> titleChanged;
    Registered<ICoreWebView2WindowCloseRequestedEventHandler> windowCloseRequested;
    Registered<ICoreWebView2NotificationReceivedEventHandler> notificationReceived;
    // Notifications the runtime showed itself, nobody having handled them.
    int runtimeNotifications = 0;
    // The environment that made it: a new window must share its opener's.
    const void* environment = nullptr;
    std::wstring title;
    // Times the runtime's list of downloads was opened over this web view.
    int downloadDialogs = 0;
    // Windows the runtime opened by itself, out of the program's reach.
    int runtimeWindows = 0;
    // The last download started and how its args were left.
    ComPtr<DownloadArgs> lastDownload;
    // Downloads as the runtime read their args: going on, or cancelled.
    int downloadsSaved = 0, downloadsCancelled = 0;
    Leaving leaving = Leaving::letsGo;
    // Whether the navigations and new-window requests raised next come from
    // a user's gesture or from the page's own script (IsUserInitiated,
    // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationstartingeventargs).
    bool userInitiated = true;
    // Questions the runtime asked with its own dialogs, which no test answers.
    int runtimeDialogs = 0;
    // beforeunload questions whose answer the runtime has read.
    int leaveAnswers = 0;
    // Times the page was reported unresponsive.
    int unresponsiveReports = 0;
    // Events that were due while a handler of this web view was still on
    // the stack, and were not delivered (see raise()).
    int reentered = 0;
    // Set while a NewWindowRequested handler runs: the page's scripts wait
    // for it
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs).
    bool inNewWindowHandler = false;

    // Handlers still registered when the web view was closed, which no
    // remove_ had taken back.
    int handlersAtClose = 0;

    // After Close: every handler released, every call refused.
    void close() {
        if (!closed) handlersAtClose = registeredHandlers();
        closed = true;
        navigationStarting = {};
        frameNavigationStarting = {};
        navigationCompleted = {};
        contentLoading = {};
        sourceChanged = {};
        resourceRequested = {};
        webMessage = {};
        newWindow = {};
        downloadStarting = {};
        processFailed = {};
        permissionRequested = {};
        scriptDialogOpening = {};
        titleChanged = {};
        windowCloseRequested = {};
        notificationReceived = {};
    }

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        if (closed) return closedResult;
        settings->AddRef();
        *out = settings.get();
        return S_OK;
    }
    // Called back when the shell navigates or reloads, for fakes that play along.
    std::function<void(const std::wstring&)> onNavigate;
    std::function<void()> onReload;

    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (closed) return closedResult;
        navigations.emplace_back(uri);
        scriptsAtNavigation.push_back(scriptsReady);
        // A loaded page is asked first, from the loop; the navigation starts
        // only when its beforeunload lets it go.
        if (source != L"about:blank") {
            post_([this, self = ComPtr<WebView>::share(this), target = std::wstring(uri)] { leavePage(target); });
            return S_OK;
        }
        if (onNavigate) onNavigate(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (closed) return closedResult;
        ++reloads;
        if (onReload) onReload();
        return S_OK;
    }
    int backs = 0, forwards = 0;
    HRESULT STDMETHODCALLTYPE GoBack() override {
        if (closed) return closedResult;
        ++backs;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override {
        if (closed) return closedResult;
        ++forwards;
        return S_OK;
    }
    // Whether the history has an entry before the current one; the fake
    // keeps no history, the tests say.
    bool canGoBack = true;
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* can) override {
        if (closed) return closedResult;
        *can = canGoBack;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        if (closed) return closedResult;
        *uri = coString(source);
        return S_OK;
    }
    // The older filter covers the main frame and frames of its origin only
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#addwebresourcerequestedfilter).
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind) override {
        if (closed) return closedResult;
        filters.push_back({uri, kind, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE});
        return S_OK;
    }
    // Takes back a filter added with the same pattern and context.
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                                               const COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind) override {
        if (closed) return closedResult;
        for (auto f = filters.begin(); f != filters.end(); ++f) {
            if (f->uri == uri && f->context == kind) {
                filters.erase(f);
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    // Service workers, shared workers and frames of other origins too, as
    // the call names them (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_22).
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources) override {
        if (closed) return closedResult;
        filters.push_back({uri, kind, sources});
        return S_OK;
    }
    // Reported later, with the script's id; only then is it sure to run in
    // the next document
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#addscripttoexecuteondocumentcreated).
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
        if (closed) return closedResult;
        scripts.emplace_back(script);
        const std::wstring id = std::to_wstring(scripts.size());
        ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> handler =
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
        post_([this, self = ComPtr<WebView>::share(this), handler, id] {
            if (closed) return;
            ++scriptsReady;
            if (handler) handler->Invoke(S_OK, id.c_str());
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        if (closed) return closedResult;
        posted.emplace_back(text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken* token) override {
        return keep(navigationStarting, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) override {
        return take(navigationStarting, token);
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                          EventRegistrationToken* token) override {
        return keep(frameNavigationStarting, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) override {
        return take(frameNavigationStarting, token);
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken* token) override {
        return keep(navigationCompleted, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) override {
        return take(navigationCompleted, token);
    }
    HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                                 EventRegistrationToken* token) override {
        return keep(contentLoading, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) override {
        return take(contentLoading, token);
    }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                                EventRegistrationToken* token) override {
        return keep(sourceChanged, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) override {
        return take(sourceChanged, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken* token) override {
        return keep(resourceRequested, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) override {
        return take(resourceRequested, token);
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        return keep(webMessage, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) override {
        return take(webMessage, token);
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        return keep(newWindow, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) override {
        return take(newWindow, token);
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
        return keep(downloadStarting, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) override {
        return take(downloadStarting, token);
    }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* h,
                                                      EventRegistrationToken* token) override {
        return keep(permissionRequested, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) override {
        return take(permissionRequested, token);
    }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* h,
                                                      EventRegistrationToken* token) override {
        return keep(scriptDialogOpening, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) override {
        return take(scriptDialogOpening, token);
    }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                                EventRegistrationToken* token) override {
        return keep(processFailed, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) override {
        return take(processFailed, token);
    }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* h,
                                                       EventRegistrationToken* token) override {
        return keep(titleChanged, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) override {
        return take(titleChanged, token);
    }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override {
        if (closed) return closedResult;
        *out = coString(title);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h,
                                                       EventRegistrationToken* token) override {
        return keep(windowCloseRequested, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) override {
        return take(windowCloseRequested, token);
    }
    HRESULT STDMETHODCALLTYPE add_NotificationReceived(ICoreWebView2NotificationReceivedEventHandler* h,
                                                       EventRegistrationToken* token) override {
        return keep(notificationReceived, h, token);
    }
    HRESULT STDMETHODCALLTYPE remove_NotificationReceived(EventRegistrationToken token) override {
        return take(notificationReceived, token);
    }
    HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() override {
        if (closed) return closedResult;
        ++downloadDialogs;
        return S_OK;
    }

    // ---- What a page or the user does; call on the window's thread. A
    // closed web view raises nothing.

    // A top-level navigation as the runtime starts it; true when it went
    // ahead. The source changes before the page loads, then the navigation
    // completes (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/navigation-events).
    // Its document is the program's answer when a filter covers it
    // and the handler answers (a 4xx or 5xx one a failure); otherwise it
    // comes from the network, with `success` and `status` as the outcome.
    // One the program cancels completes as cancelled, the page left as it was
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2navigationcompletedeventargs).
    bool navigate(const std::wstring& uri, bool success = true,
                  COREWEBVIEW2_WEB_ERROR_STATUS status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN) {
        if (closed || !navigationStarting.handler) return false;
        const UINT64 id = ++lastNavigationId;
        const auto args = make<NavigationStartingArgs>(uri, id, userInitiated);
        if (!raise(navigationStarting, args.get())) return false;
        if (args->cancelled) {
            complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            return false;
        }
        page.clear();
        const std::wstring document = uri.substr(0, uri.find(L'#'));
        if (!closed && covered(document, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, Source::mainFrame) &&
            resourceRequested.handler) {
            const auto request = make<ResourceRequestedArgs>(
                make<ResourceRequest>(document, L"GET", std::vector<std::pair<std::wstring, std::wstring>>{}),
                COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT);
            raise(resourceRequested, request.get());
            if (const ResourceResponse* answer = request->response()) {
                success = answer->status < 400;
                status = COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN;
                page = answer->body;
            }
        }
        source = uri;
        raise(sourceChanged, make<SourceChangedArgs>(true).get());
        // A failure from the network shows the runtime's error page.
        raise(contentLoading, make<ContentLoadingArgs>(id, !success && page.empty()).get());
        complete(id, success, status);
        return true;
    }
    // A top-level navigation that loads nothing, as a 204 answer or the
    // page's window.stop() ends one: completed as failed, the page left as
    // it was, no content loading
    // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/2163).
    bool navigateToNothing(const std::wstring& uri, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        if (closed || !navigationStarting.handler) return false;
        const UINT64 id = ++lastNavigationId;
        const auto args = make<NavigationStartingArgs>(uri, id, userInitiated);
        if (!raise(navigationStarting, args.get())) return false;
        complete(id, false, args->cancelled ? COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED : status);
        return !args->cancelled;
    }
    // A navigation whose answer is a download: it completes as aborted, the
    // page left as it was and no content loading, and then the download
    // starts (the order logged in
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/4417; aborted:
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/2163,
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/5172).
    bool navigateToDownload(const std::wstring& uri, const std::wstring& path) {
        if (closed || !navigationStarting.handler) return false;
        const UINT64 id = ++lastNavigationId;
        const auto args = make<NavigationStartingArgs>(uri, id, userInitiated);
        if (!raise(navigationStarting, args.get())) return false;
        if (args->cancelled) {
            complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
            return false;
        }
        complete(id, false, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
        download(path);
        return true;
    }
    // A frame of the page navigating; true when it went ahead.
    bool navigateFrame(const std::wstring& uri) {
        if (closed || !frameNavigationStarting.handler) return false;
        const auto args = make<NavigationStartingArgs>(uri, 0, userInitiated);
        return raise(frameNavigationStarting, args.get()) && !args->cancelled;
    }
    // A request as the runtime sees it: raised only for a filter whose
    // address pattern, context and sources cover it; otherwise it goes on to
    // the network (recorded in `network`).
    ComPtr<ResourceRequestedArgs> request(
        const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
        std::vector<std::pair<std::wstring, std::wstring>> headers = {}, const std::wstring& method = L"GET",
        Source from = Source::mainFrame) {
        const auto args = make<ResourceRequestedArgs>(make<ResourceRequest>(uri, method, std::move(headers)), kind);
        if (!closed && covered(uri, kind, from) && resourceRequested.handler) {
            raise(resourceRequested, args.get());
        } else {
            network.push_back(uri);
        }
        return args;
    }
    // A page's message; returns what was posted back, if anything.
    std::vector<std::wstring> message(const std::wstring& from, const std::wstring& text) {
        posted.clear();
        if (closed || !webMessage.handler) return posted;
        const auto args = make<WebMessageArgs>(from, text);
        raise(webMessage, args.get());
        return posted;
    }
    // A page asks for a new window (a link with a target, window.open). Once
    // the runtime has read the answer: a new window set on the args loads
    // `uri`; none and not handled, the runtime opens a window of its own.
    ComPtr<NewWindowArgs> requestWindow(const std::wstring& uri, Features features = {}) {
        const auto args = make<NewWindowArgs>(this, uri, userInitiated, features);
        if (closed || !newWindow.handler) return args;
        args->onAnswer = [self = ComPtr<WebView>::share(this), uri](NewWindowArgs& a) {
            a.markRead();
            if (a.newWindow) {
                auto* opened = static_cast<WebView*>(a.newWindow.get());
                self->post_([opened = ComPtr<WebView>::share(opened), uri] {
                    if (!opened->closed && uri != L"about:blank") opened->navigate(uri);
                });
            } else if (!a.handled) {
                ++self->runtimeWindows;
            }
        };
        inNewWindowHandler = true;
        const bool raised = raise(newWindow, args.get());
        inNewWindowHandler = false;
        if (raised && !args->deferred) args->read();
        return args;
    }
    BOOL openWindow(const std::wstring& uri) { return requestWindow(uri)->handled; }
    // A file dropped on the page outside any drop zone: the runtime asks for
    // a new window for its file: address, as a user's gesture, and opens the
    // file there unless the program handles it
    // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/1833,
    // https://github.com/MicrosoftEdge/WebView2Feedback/issues/4859).
    ComPtr<NewWindowArgs> dropFile(const std::wstring& fileUri) {
        const bool user = std::exchange(userInitiated, true);
        auto args = requestWindow(fileUri);
        userInitiated = user;
        return args;
    }
    void setTitle(const std::wstring& text) {
        title = text;
        raise(titleChanged, static_cast<IUnknown*>(nullptr));
    }
    // The page makes a notification (new Notification(title, {body})). The
    // runtime reads Handled as the handler returns, or once its deferral
    // completes; unhandled, it shows the notification itself
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2_24,
    // https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2notificationreceivedeventargs.handled).
    ComPtr<Notification> notify(const std::wstring& titled, const std::wstring& body) {
        const auto notification = make<Notification>(titled, body);
        const auto args = make<NotificationArgs>(notification);
        args->onAnswer = [self = ComPtr<WebView>::share(this)](NotificationArgs& a) {
            if (!a.notification->handled) ++self->runtimeNotifications;
        };
        if (closed) return notification;
        if (!notificationReceived.handler || raise(notificationReceived, args.get())) {
            if (!args->deferred) args->read();
        }
        return notification;
    }
    // The page runs window.close().
    void closeWindow() { raise(windowCloseRequested, static_cast<IUnknown*>(nullptr)); }
    std::wstring download(const std::wstring& path) {
        if (closed || !downloadStarting.handler) return path;
        lastDownload = make<DownloadArgs>(path);
        lastDownload->onAnswer = [self = ComPtr<WebView>::share(this)](DownloadArgs& a) {
            ++(a.cancelled ? self->downloadsCancelled : self->downloadsSaved);
        };
        if (raise(downloadStarting, lastDownload.get()) && !lastDownload->deferred) lastDownload->read();
        return lastDownload->path;
    }
    // A page (or a frame, naming its own address) asks for a permission;
    // `decided` gets the request as the runtime reads it: when the handler
    // returns, or when the deferral it took completes.
    void askPermission(const std::wstring& uri, COREWEBVIEW2_PERMISSION_KIND kind,
                       std::function<void(const PermissionArgs&)> decided) {
        if (closed || !permissionRequested.handler) return;
        const auto args = make<PermissionArgs>(uri, kind);
        args->onAnswer = [self = ComPtr<WebView>::share(this), decided](PermissionArgs& a) { decided(a); };
        if (raise(permissionRequested, args.get()) && !args->deferred) args->read();
    }
    // The page calls alert, confirm or prompt. The program hears of it only
    // with the runtime's own dialogs turned off
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.scriptdialogopening);
    // `answered` gets what became of it once the runtime has read the answer
    // (as the handler returns, or when its deferral completes).
    void scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND kind, const std::wstring& message, const std::wstring& initial,
                      std::function<void(const ScriptAnswer&)> answered) {
        if (closed) return;
        if (settings->values["scriptDialogs"] || !scriptDialogOpening.handler) {
            ++runtimeDialogs;
            answered({});
            return;
        }
        const auto args = make<ScriptDialogArgs>(kind, source, message, initial);
        args->onAnswer = [self = ComPtr<WebView>::share(this), kind, answered](ScriptDialogArgs& a) {
            ScriptAnswer answer;
            answer.raised = true;
            answer.accepted = a.accepted;
            // prompt() gives the text only when accepted.
            if (a.accepted && kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) answer.text = a.result;
            answered(answer);
        };
        if (raise(scriptDialogOpening, args.get()) && !args->deferred) args->read();
    }
    // One of the web view's processes ended
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2processfailedeventargs).
    // The browser's own process takes the web view with it: nothing works after.
    void failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
        if (closed || !processFailed.handler) return;
        const auto args = make<ProcessFailedArgs>(kind);
        raise(processFailed, args.get());
        if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) close();
    }
    // The page's process stays busy (a long script): reported as
    // unresponsive, again and again "every few seconds until the process
    // becomes responsive"
    // (https://learn.microsoft.com/en-us/dotnet/api/microsoft.web.webview2.core.corewebview2.processfailed);
    // here `reports` times, each from the loop.
    void stayUnresponsive(int reports) {
        if (reports <= 0 || closed) return;
        ++unresponsiveReports;
        failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
        post_([this, self = ComPtr<WebView>::share(this), reports] { stayUnresponsive(reports - 1); });
    }
    // A page that hung in beforeunload answers at last, as `now` says; true
    // when a close or navigation was waiting for it.
    bool answerLeaving(Leaving now) {
        leaving = now;
        if (closed || pendingLeave_.empty()) return false;
        leavePage(std::exchange(pendingLeave_, {}));
        return true;
    }

private:
    int registeredHandlers() const {
        int count = 0;
        for (const bool kept :
             {bool(navigationStarting.handler), bool(frameNavigationStarting.handler),
              bool(navigationCompleted.handler), bool(contentLoading.handler), bool(sourceChanged.handler),
              bool(resourceRequested.handler), bool(webMessage.handler), bool(newWindow.handler),
              bool(downloadStarting.handler), bool(processFailed.handler), bool(permissionRequested.handler),
              bool(scriptDialogOpening.handler), bool(titleChanged.handler), bool(windowCloseRequested.handler),
              bool(notificationReceived.handler)})
            count += kept;
        return count;
    }

    // Raises one event of this web view; false when it was not delivered.
    // Handlers run one at a time: while one is on the stack (say it runs a
    // modal dialog, whose loop goes on dispatching), no other event of this
    // web view is delivered re-entrantly, and the handler stays on the stack
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/concepts/threading-model#reentrancy).
    // Such an event is counted in `reentered` and never comes.
    template <typename Handler, typename Args>
    bool raise(const Registered<Handler>& slot, Args* args) {
        if (closed || !slot.handler) return false;
        if (handling_ > 0) {
            ++reentered;
            return false;
        }
        const ComPtr<Handler> handler = slot.handler;
        ++handling_;
        handler->Invoke(this, args);
        --handling_;
        return true;
    }

    // The page's beforeunload runs before the navigation starts; when it
    // objects, the user is asked, and not accepting keeps the page with no
    // navigation at all (the accepted answer "returns TRUE", see
    // ScriptDialogArgs). The navigation goes on from the loop once the
    // runtime has read the answer.
    void leavePage(const std::wstring& uri) {
        if (closed) return;
        if (leaving == Leaving::hangs) {
            pendingLeave_ = uri;
            return;
        }
        if (leaving == Leaving::letsGo) {
            go(uri);
            return;
        }
        if (settings->values["scriptDialogs"] || !scriptDialogOpening.handler) {
            ++runtimeDialogs;
            return;
        }
        const auto args = make<ScriptDialogArgs>(COREWEBVIEW2_SCRIPT_DIALOG_KIND_BEFOREUNLOAD, source, L"", L"");
        args->onAnswer = [this, self = ComPtr<WebView>::share(this), uri](ScriptDialogArgs& a) {
            ++leaveAnswers;
            if (!a.accepted || closed) return;
            post_([this, self, uri] {
                if (!closed) go(uri);
            });
        };
        if (raise(scriptDialogOpening, args.get()) && !args->deferred) args->read();
    }
    void go(const std::wstring& uri) {
        if (onNavigate)
            onNavigate(uri);
        else
            navigate(uri);
    }

    void complete(UINT64 id, bool success, COREWEBVIEW2_WEB_ERROR_STATUS status) {
        const auto done = make<NavigationCompletedArgs>(id, success, status);
        raise(navigationCompleted, done.get());
    }

    template <typename Handler>
    HRESULT keep(Registered<Handler>& slot, Handler* h, EventRegistrationToken* token) {
        if (closed) return closedResult;
        slot.keep(h, token);
        return S_OK;
    }
    template <typename Handler>
    HRESULT take(Registered<Handler>& slot, EventRegistrationToken token) {
        if (closed) return closedResult;
        slot.remove(token);
        return S_OK;
    }

    bool covered(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind, Source from) const {
        for (const Filter& f : filters) {
            if (!wildcardMatch(f.uri, uri)) continue;
            if (f.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && f.context != kind) continue;
            if (sourceCovered(f.sources, from)) return true;
        }
        return false;
    }
    static bool sourceCovered(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources, Source from) {
        // NONE marks the older call: the main frame and its origin's frames.
        if (sources == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) {
            return from == Source::mainFrame || from == Source::sameOriginFrame;
        }
        const auto has = [sources](COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind) {
            return (static_cast<unsigned>(sources) & static_cast<unsigned>(kind)) != 0;
        };
        switch (from) {
            case Source::sharedWorker: return has(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER);
            case Source::serviceWorker: return has(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER);
            default: return has(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
        }
    }

    Poster post_;
    // Handlers of this web view on the stack.
    int handling_ = 0;
    // Where a navigation goes once a page that hangs in beforeunload answers.
    std::wstring pendingLeave_;
};

inline bool sameEnvironment(ICoreWebView2* a, ICoreWebView2* b) {
    return static_cast<WebView*>(a)->environment == static_cast<WebView*>(b)->environment;
}
inline bool navigatedBefore(ICoreWebView2* view) { return static_cast<WebView*>(view)->lastNavigationId > 0; }
inline bool readyForContent(ICoreWebView2* view) {
    auto* v = static_cast<WebView*>(view);
    bool settingsOff = true;
    for (const auto& [name, value] : v->settings->values) settingsOff = settingsOff && !value;
    return settingsOff && v->navigationStarting.handler && v->newWindow.handler && v->filters.empty();
}

class MoveFocusRequestedArgs final : public Fake<StubICoreWebView2MoveFocusRequestedEventArgs> {
public:
    explicit MoveFocusRequestedArgs(COREWEBVIEW2_MOVE_FOCUS_REASON reason)
        : Fake({IID_ICoreWebView2MoveFocusRequestedEventArgs}), reason_(reason) {}
    HRESULT STDMETHODCALLTYPE get_Reason(COREWEBVIEW2_MOVE_FOCUS_REASON* reason) override {
        *reason = reason_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* value) override {
        *value = handled;
        return S_OK;
    }
    BOOL handled = FALSE;

private:
    COREWEBVIEW2_MOVE_FOCUS_REASON reason_;
};

// The runtime's own window inside ours, where the page's focus and keys are.
class BrowserWindow {
public:
    explicit BrowserWindow(HWND parent, std::function<void()> destroyed) : destroyed_(std::move(destroyed)) {
        window_ =
            CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 0, 0, 1, 1, parent, nullptr, nullptr, nullptr);
        SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
        previous_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&BrowserWindow::procedure)));
    }
    BrowserWindow(const BrowserWindow&) = delete;
    BrowserWindow& operator=(const BrowserWindow&) = delete;
    ~BrowserWindow() {
        if (!window_) return;
        SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    }
    HWND handle() const { return window_; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        auto* self = reinterpret_cast<BrowserWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const WNDPROC previous = self->previous_;
        if (message == WM_DESTROY) {
            self->window_ = nullptr;
            if (self->destroyed_) self->destroyed_();
        }
        return CallWindowProcW(previous, window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    WNDPROC previous_ = nullptr;
    std::function<void()> destroyed_;
};

class Controller final : public Fake<StubICoreWebView2Controller2> {
public:
    explicit Controller(ComPtr<WebView> webView)
        : Fake({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}), view(std::move(webView)) {}
    ComPtr<WebView> view;
    RECT bounds{};
    BOOL visible = FALSE;
    bool closed = false;
    COREWEBVIEW2_COLOR background{255, 255, 255, 255};
    Registered<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKey;
    std::shared_ptr<BrowserWindow> browser;

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        if (closed) return closedResult;
        view->AddRef();
        *out = view.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        if (closed) return closedResult;
        bounds = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        if (closed) return closedResult;
        visible = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        if (closed) return closedResult;
        background = value;
        return S_OK;
    }
    // Synchronous, and without asking the page (no beforeunload).
    HRESULT STDMETHODCALLTYPE Close() override {
        if (closed) return closedResult;
        closed = true;
        acceleratorKey = {};
        moveFocusRequested = {};
        view->close();
        return S_OK;
    }
    // The focus goes into the runtime's own window, a child of ours.
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override {
        if (closed) return closedResult;
        focusMoves.push_back(reason);
        if (browser && browser->handle()) SetFocus(browser->handle());
        return S_OK;
    }
    std::vector<COREWEBVIEW2_MOVE_FOCUS_REASON> focusMoves;
    Registered<ICoreWebView2MoveFocusRequestedEventHandler> moveFocusRequested;
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
        if (closed) return closedResult;
        moveFocusRequested.keep(h, token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) override {
        if (closed) return closedResult;
        moveFocusRequested.remove(token);
        return S_OK;
    }
    // Tab past the page's last element (NEXT) or Shift+Tab past its first
    // (PREVIOUS). Left unhandled, the runtime moves the focus to the next tab
    // stop of the app, or keeps it cycling in the page; true when handled
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2movefocusrequestedeventargs).
    bool tabOut(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
        if (closed || !moveFocusRequested.handler) return false;
        const auto args = make<MoveFocusRequestedArgs>(reason);
        const auto handler = moveFocusRequested.handler;
        handler->Invoke(this, args.get());
        return args->handled != FALSE;
    }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return closed ? closedResult : S_OK; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken* token) override {
        if (closed) return closedResult;
        acceleratorKey.keep(h, token);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) override {
        if (closed) return closedResult;
        acceleratorKey.remove(token);
        return S_OK;
    }

    // A key pressed while the page has the focus, held for `repeats`
    // auto-repeats, then released. The event comes for keys with Ctrl or Alt
    // held and for keys that type no character; with Alt held (and for F10)
    // as system keys; repeats with WasKeyDown set
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2acceleratorkeypressedeventargs,
    // https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2controller#add_acceleratorkeypressed).
    // True when the shell took the first press; every key-down's Handled,
    // repeats included, is kept in `downsHandled` (a repeat left unhandled
    // reaches the page).
    std::vector<BOOL> downsHandled;
    bool press(UINT key, bool ctrl, bool shift = false, bool alt = false, int repeats = 0) {
        if (closed || !acceleratorKey.handler) return false;
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        state[VK_MENU] = alt || key == VK_MENU ? 0x80 : 0;
        SetKeyboardState(state);
        const bool system = alt || key == VK_MENU || key == VK_F10;
        const bool types = !ctrl && !alt && MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) != 0;
        bool handled = false;
        if (!types) {
            const auto down =
                system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN : COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
            for (int i = 0; i <= repeats && acceleratorKey.handler; ++i) {
                const auto args = make<AcceleratorKeyArgs>(key, down, i > 0);
                const auto handler = acceleratorKey.handler;
                handler->Invoke(this, args.get());
                if (i == 0) handled = args->handled;
                downsHandled.push_back(args->handled);
            }
            state[VK_CONTROL] = state[VK_SHIFT] = 0;
            if (key == VK_MENU) state[VK_MENU] = 0;
            SetKeyboardState(state);
            const auto up = system ? COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP : COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
            if (const auto handler = acceleratorKey.handler) {
                const auto args = make<AcceleratorKeyArgs>(key, up, true);
                handler->Invoke(this, args.get());
            }
        }
        state[VK_CONTROL] = state[VK_SHIFT] = state[VK_MENU] = 0;
        SetKeyboardState(state);
        return handled;
    }

    // A real key message typed into the browser's window, raised by the
    // same rule as press(); the key state is the thread's own. True when
    // the shell took it.
    bool keyMessage(UINT message, WPARAM wParam, LPARAM lParam) {
        if (closed || !acceleratorKey.handler || message == WM_CHAR || message == WM_SYSCHAR) return false;
        const auto key = static_cast<UINT>(wParam);
        const bool alt = GetKeyState(VK_MENU) < 0;
        if (GetKeyState(VK_CONTROL) >= 0 && !alt && MapVirtualKeyW(key, MAPVK_VK_TO_CHAR) != 0) return false;
        COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
        if (message == WM_KEYUP) kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
        if (message == WM_SYSKEYDOWN) kind = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
        if (message == WM_SYSKEYUP) kind = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_UP;
        const bool released = message == WM_KEYUP || message == WM_SYSKEYUP;
        const auto args = make<AcceleratorKeyArgs>(key, kind, released || (lParam & (1L << 30)) != 0);
        const auto handler = acceleratorKey.handler;
        handler->Invoke(this, args.get());
        return args->handled != FALSE;
    }
};

class Environment final : public Fake<StubICoreWebView2Environment> {
public:
    Environment(Profile profile, Poster poster)
        : Fake({IID_ICoreWebView2Environment}),
          view(make<WebView>(profile, poster)),
          controller(make<Controller>(view)),
          profile_(profile),
          post_(std::move(poster)) {
        view->environment = this;
    }
    // Web views created so far for the main window; a new one follows a dead one.
    int created = 0;
    ComPtr<WebView> view;
    ComPtr<Controller> controller;
    HWND parent = nullptr;
    // Every further web view, each for a window of its own: the pop-ups.
    std::vector<ComPtr<Controller>> popUps;
    std::vector<HWND> popUpParents;
    // What the creation reports when it gets that far.
    HRESULT controllerResult = S_OK;

    // Completes later, from the loop; with E_ABORT inside DestroyWindow when
    // the parent goes first
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2environment#createcorewebview2controller).
    // Called as the creation starts, for tests that act meanwhile.
    std::function<void()> onCreateController;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        if (!IsWindow(parentWindow)) return E_INVALIDARG;
        ComPtr<Controller> made;
        if (created == 0 || view->closed) {
            parent = parentWindow;
            if (view->closed) {
                view = make<WebView>(profile_, post_);
                view->environment = this;
                controller = make<Controller>(view);
            }
            ++created;
            made = controller;
        } else {
            auto popUp = make<WebView>(profile_, post_);
            popUp->environment = this;
            made = make<Controller>(popUp);
            popUps.push_back(made);
            popUpParents.push_back(parentWindow);
        }
        if (onCreateController) onCreateController();
        auto pending = std::make_shared<ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>>(
            ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done));
        made->browser = std::make_shared<BrowserWindow>(parentWindow, [pending] {
            if (const auto handler = std::exchange(*pending, {})) handler->Invoke(E_ABORT, nullptr);
        });
        post_([this, self = ComPtr<Environment>::share(this), pending, made] {
            const auto handler = std::exchange(*pending, {});
            if (!handler) return;
            handler->Invoke(controllerResult, SUCCEEDED(controllerResult) ? made.get() : nullptr);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        *out = new ResourceResponse(content, status, reason ? reason : L"", headers ? headers : L"");
        return S_OK;
    }

private:
    Profile profile_;
    Poster post_;
};

#pragma GCC diagnostic pop

}  // namespace fakes
