/*
 * Implements COM classes that share one reference-counting base, plus the helper calls a test uses
 * to set off events. An Environment builds one WebView and one Controller over it, and passes the
 * controller to the backend's completion handler. The backend then changes settings and adds event
 * handlers, which the view and controller keep. A test afterwards plays the page or the user: a
 * helper such as navigate or press builds an arguments object, invokes the kept handler on the
 * spot and reads the outcome from that object. Handlers must therefore be added before the
 * matching helper is called. Interface pointers handed out through out-parameters carry a
 * reference that the caller releases.
 */
#pragma once

// Stand-ins for the web view's COM objects: each plays the few methods the
// backend calls and records what it was told, so tests can check the
// backend's use of the web view without a runtime.

#include <windows.h>

#include <WebView2.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "com_handles.h"
#include "webview_stubs.h"
#include "win32_parts.h"

namespace fakes {

using shell::win32::ComPtr;

// Copies text into memory from the COM task allocator, because callers of WebView2 string getters
// free the result with CoTaskMemFree; a pointer into the std::wstring would break there. The size
// counts the terminating null: "ab" needs (2 + 1) * sizeof(wchar_t) bytes, 6 on Windows.
inline LPWSTR coString(const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// Reference counting and QueryInterface for one stub and the interfaces it
// stands for (its base chain shares one pointer).
template <typename Stub>
class Fake : public Stub {
public:
    // The list must name just Stub's own interface and those in its single base chain, since
    // QueryInterface answers all of them with the same pointer. An interface missing from the list
    // is refused even if Stub derives from it.
    explicit Fake(std::initializer_list<IID> iids) : iids_(iids) {}
    // Has to be virtual: Release deletes through Fake, and without it the strings, vectors and
    // pointers held by the derived class would not be destroyed.
    virtual ~Fake() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        // The out pointer is cleared before the lookup, so a refused interface leaves the caller
        // with null rather than a stale value.
        if (!object) return E_POINTER;
        *object = nullptr;
        bool known = IsEqualIID(riid, IID_IUnknown);
        // Once known is true the short circuit skips further comparisons; an IID that matches
        // neither IUnknown nor a list entry leaves it false.
        for (const IID& iid : iids_) known = known || IsEqualIID(riid, iid);
        if (!known) return E_NOINTERFACE;
        *object = static_cast<Stub*>(this);
        // A successful query hands out a new reference, which the caller has to balance with
        // Release.
        this->AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // The new count is kept in a local because references_ is gone once the object has deleted
        // itself. Only the call that brings the count to 0 deletes: with two references the first
        // Release returns 1, the second deletes and returns 0.
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::vector<IID> iids_;
    // Starts at 1, so whoever writes new already owns a reference. make passes it to adopt, while
    // the getters that create objects pass it to their caller; an extra AddRef in either place
    // would keep the object from ever being deleted.
    std::atomic<ULONG> references_{1};
};

// Creates a fake and lets the returned pointer take over the reference it was born with, which is
// why adopt is used here and not share.
template <typename T, typename... Args>
ComPtr<T> make(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// Records the switches in a map that tests read directly. The keys are this fake's own labels, so
// a test must spell them as the setters do: put_AreDevToolsEnabled(FALSE) turns values["devTools"]
// to FALSE and leaves the other entries as they were.
class Settings final : public Fake<StubICoreWebView2Settings3> {
public:
    Settings() : Fake({IID_ICoreWebView2Settings, IID_ICoreWebView2Settings2, IID_ICoreWebView2Settings3}) {}
    // Every switch starts as the runtime's default: on.
    std::map<std::string, BOOL> values{{"contextMenus", TRUE}, {"devTools", TRUE},   {"zoomControl", TRUE},
                                       {"statusBar", TRUE},    {"hostObjects", TRUE}, {"browserKeys", TRUE}};
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override { return set("contextMenus", v); }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return set("devTools", v); }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return set("zoomControl", v); }
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL v) override { return set("statusBar", v); }
    HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL v) override { return set("hostObjects", v); }
    HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL v) override { return set("browserKeys", v); }

private:
    HRESULT set(const std::string& name, BOOL value) {
        values[name] = value;
        return S_OK;
    }
};

// Walks its own copy of the header fields, so it stays usable after the headers object that made
// it is released. The fields come in the order given, and repeated names are kept as separate
// entries.
class HeaderIterator final : public Fake<StubICoreWebView2HttpHeadersCollectionIterator> {
public:
    explicit HeaderIterator(std::vector<std::pair<std::wstring, std::wstring>> fields)
        : Fake({IID_ICoreWebView2HttpHeadersCollectionIterator}), fields_(std::move(fields)) {}
    HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) override {
        // Past the last field, or with no fields at all, the call fails and leaves both
        // out-parameters untouched.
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
        // The position stops at the end, so extra calls are harmless. With two fields the first
        // call moves to 1 and reports TRUE, the second moves to 2 and reports FALSE, and later
        // calls stay at 2.
        if (at_ < fields_.size()) ++at_;
        *has = at_ < fields_.size();
        return S_OK;
    }

private:
    std::vector<std::pair<std::wstring, std::wstring>> fields_;
    std::size_t at_ = 0;
};

// Every GetIterator call returns a fresh iterator that starts at the first field, so two walks
// don't disturb each other.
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

// Plays the request a page would make. Each getter returns a new string or object that the caller
// owns, so reading one twice gives equal but separate results.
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
    // Drains the stream at once and does not keep it, so body holds what lay between the stream's
    // position at this point and its end.
    ResourceResponse(IStream* content, int code, std::wstring phrase, std::wstring fields)
        : Fake({IID_ICoreWebView2WebResourceResponse}),
          status(code),
          reason(std::move(phrase)),
          headers(std::move(fields)) {
        // A response without content is valid and leaves body empty.
        if (!content) return;
        // Read may return less than asked, so only the count it reports is appended. A body of
        // 5000 bytes arrives as 4096, then 904, and the following read of 0 ends the loop. A short
        // last read may report S_FALSE, which SUCCEEDED accepts. Passing the length keeps null
        // bytes in binary content.
        char buffer[4096];
        ULONG read = 0;
        while (SUCCEEDED(content->Read(buffer, sizeof buffer, &read)) && read > 0) body.append(buffer, read);
    }
    int status;
    std::wstring reason;
    std::wstring headers;
    std::string body;
};

// Carries a request to the handler and holds the answer the handler puts, so a test can look at it
// after the event. The last put_Response wins.
class ResourceRequestedArgs final : public Fake<StubICoreWebView2WebResourceRequestedEventArgs> {
public:
    ResourceRequestedArgs(ComPtr<ResourceRequest> request, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
        : Fake({IID_ICoreWebView2WebResourceRequestedEventArgs}), request_(std::move(request)), context_(context) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        // The caller releases the request it receives; without this AddRef that release would use
        // up the reference request_ holds.
        request_->AddRef();
        *out = request_.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
        *context = context_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
        // The downcast is unchecked, so the response has to be a ResourceResponse, as made by
        // Environment::CreateWebResourceResponse. share is used because this object keeps its own
        // reference beside the caller's.
        response_ = ComPtr<ResourceResponse>::share(static_cast<ResourceResponse*>(response));
        return S_OK;
    }
    const ResourceResponse* response() const { return response_.get(); }

private:
    ComPtr<ResourceRequest> request_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    ComPtr<ResourceResponse> response_;
};

// Shared by top-level and frame navigations. cancelled stays FALSE unless the handler calls
// put_Cancel, so a handler that does nothing lets the navigation go ahead.
class NavigationStartingArgs final : public Fake<StubICoreWebView2NavigationStartingEventArgs> {
public:
    explicit NavigationStartingArgs(std::wstring uri)
        : Fake({IID_ICoreWebView2NavigationStartingEventArgs}), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = coString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
        cancelled = cancel;
        return S_OK;
    }
    BOOL cancelled = FALSE;

private:
    std::wstring uri_;
};

// Reports success every time; failed navigations are not played.
class NavigationCompletedArgs final : public Fake<StubICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs() : Fake({IID_ICoreWebView2NavigationCompletedEventArgs}) {}
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override {
        *success = TRUE;
        return S_OK;
    }
};

// handled keeps the handler's verdict on a requested window and starts FALSE, so an untouched
// value means the handler left the request alone.
class NewWindowArgs final : public Fake<StubICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::wstring uri)
        : Fake({IID_ICoreWebView2NewWindowRequestedEventArgs}), uri_(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
        *uri = coString(uri_);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override {
        handled = value;
        return S_OK;
    }
    BOOL handled = FALSE;

private:
    std::wstring uri_;
};

// Pairs a message with the address it claims to come from. That address is set by the test and is
// independent of WebView::source, so a message from a foreign page can be played without
// navigating. The text getter always succeeds, so a message that isn't a string is not covered.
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

// Plays a key press by its virtual key code. The event kind is always key down, so the handler's
// treatment of key up or system keys is not exercised. Modifiers are not part of the arguments;
// Controller::press puts them in the keyboard state.
class AcceleratorKeyArgs final : public Fake<StubICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    explicit AcceleratorKeyArgs(UINT key) : Fake({IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), key_(key) {}
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* kind) override {
        *kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN;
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
};

// path serves both ways: it begins as the file the runtime proposes and is overwritten if the
// handler chooses another. If the handler sets nothing, the proposal is still there afterwards.
class DownloadArgs final : public Fake<StubICoreWebView2DownloadStartingEventArgs> {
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
    std::wstring path;
    BOOL handled = FALSE;
};

// Holds one handler for an event. Adding a second replaces the first, unlike the real runtime,
// which calls every handler registered.
template <typename Handler>
struct Registered {
    ComPtr<Handler> handler;
    // The backend releases its own reference after adding the handler, so a shared one is taken
    // here to keep the handler alive until the event is played.
    void keep(Handler* h) { handler = ComPtr<Handler>::share(h); }
};

// Has two sides: the COM methods record what the backend asks for, and the helpers at the end play
// events back into the handlers it added. The add_ methods ignore the registration token, so
// nothing is written to it.
class WebView final : public Fake<StubICoreWebView2_4> {
public:
    WebView()
        : Fake({IID_ICoreWebView2, IID_ICoreWebView2_2, IID_ICoreWebView2_3, IID_ICoreWebView2_4}),
          settings(make<Settings>()) {}

    ComPtr<Settings> settings;
    // The address get_Source reports. Of the methods here, only navigate changes it, and just for
    // a navigation that was not cancelled.
    std::wstring source = L"about:blank";
    std::vector<std::wstring> navigations;
    int reloads = 0;
    std::vector<std::pair<std::wstring, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
    std::vector<std::wstring> scripts;
    // Messages sent to the page, oldest first. message clears this list before each event, so
    // anything posted earlier has to be checked before calling it.
    std::vector<std::wstring> posted;
    Registered<ICoreWebView2NavigationStartingEventHandler> navigationStarting, frameNavigationStarting;
    Registered<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
    Registered<ICoreWebView2WebResourceRequestedEventHandler> resourceRequested;
    Registered<ICoreWebView2WebMessageReceivedEventHandler> webMessage;
    Registered<ICoreWebView2NewWindowRequestedEventHandler> newWindow;
    Registered<ICoreWebView2DownloadStartingEventHandler> downloadStarting;

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        // Each call returns the same object with one more reference, so a change made through any
        // of these pointers shows up in settings.
        settings->AddRef();
        *out = settings.get();
        return S_OK;
    }
    // Called back when the shell navigates or reloads, for fakes that play along.
    std::function<void(const std::wstring&)> onNavigate;
    // Both callbacks are optional and are tested before use, since calling an empty std::function
    // throws.
    std::function<void()> onReload;

    // Records the address but raises no event and leaves source alone. A test that wants the
    // navigation to happen calls navigate itself, for example from onNavigate.
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        // Recorded before the callback, so onNavigate already finds the new address at the back of
        // navigations.
        navigations.emplace_back(uri);
        if (onNavigate) onNavigate(uri);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        ++reloads;
        if (onReload) onReload();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
        *uri = coString(source);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                            const COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind) override {
        // Copies the pattern, as the caller's buffer need not outlive the call. The filters are
        // kept for checking only; request does not consult them.
        filters.emplace_back(uri, kind);
        return S_OK;
    }
    // Stores the script without running it. The completion handler is not invoked, so code that
    // waits for it would not proceed.
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler*) override {
        scripts.emplace_back(script);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        posted.emplace_back(text);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                     EventRegistrationToken*) override {
        navigationStarting.keep(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                          EventRegistrationToken*) override {
        frameNavigationStarting.keep(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                      EventRegistrationToken*) override {
        navigationCompleted.keep(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                       EventRegistrationToken*) override {
        resourceRequested.keep(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                     EventRegistrationToken*) override {
        webMessage.keep(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                     EventRegistrationToken*) override {
        newWindow.keep(h);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                   EventRegistrationToken*) override {
        downloadStarting.keep(h);
        return S_OK;
    }

    // ---- What a page or the user does; call on the window's thread.

    // A top-level navigation as the runtime starts it; true when it went ahead.
    bool navigate(const std::wstring& uri) {
        // Held here for the whole event, so the arguments outlive the handler's own references and
        // can still be read after Invoke returns.
        const auto args = make<NavigationStartingArgs>(uri);
        navigationStarting.handler->Invoke(this, args.get());
        // A cancelled navigation ends here: source keeps the old address and no completion is
        // raised.
        if (args->cancelled) return false;
        // Set before the completed event, so a handler that calls get_Source during it sees the
        // new address.
        source = uri;
        const auto done = make<NavigationCompletedArgs>();
        navigationCompleted.handler->Invoke(this, done.get());
        return true;
    }
    // A frame of the page navigating; true when it went ahead.
    bool navigateFrame(const std::wstring& uri) {
        // Uses the frame handler and not the top-level one. The page's own address stays as it is,
        // and no completed event follows.
        const auto args = make<NavigationStartingArgs>(uri);
        frameNavigationStarting.handler->Invoke(this, args.get());
        return !args->cancelled;
    }
    // Raises a resource request and returns its arguments, where response() gives the handler's
    // answer. The event is raised whatever filters contains, so a test of the filters has to look
    // at that list itself.
    ComPtr<ResourceRequestedArgs> request(const std::wstring& uri,
                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH,
                                          std::vector<std::pair<std::wstring, std::wstring>> headers = {},
                                          const std::wstring& method = L"GET") {
        const auto args = make<ResourceRequestedArgs>(make<ResourceRequest>(uri, method, std::move(headers)), kind);
        resourceRequested.handler->Invoke(this, args.get());
        return args;
    }
    // A page's message; returns what was posted back, if anything.
    std::vector<std::wstring> message(const std::wstring& from, const std::wstring& text) {
        // Drops earlier posts, so the result holds just those made while the handler ran. A reply
        // posted after Invoke returns lands in posted but not in the returned copy.
        posted.clear();
        const auto args = make<WebMessageArgs>(from, text);
        webMessage.handler->Invoke(this, args.get());
        return posted;
    }
    // Returns the handler's verdict. No window or navigation follows from either value, and source
    // is unchanged.
    BOOL openWindow(const std::wstring& uri) {
        const auto args = make<NewWindowArgs>(uri);
        newWindow.handler->Invoke(this, args.get());
        return args->handled;
    }
    // Returns the path in force after the handler ran: the proposed one if it was left alone,
    // otherwise the replacement. The handled flag is not reported here.
    std::wstring download(const std::wstring& path) {
        const auto args = make<DownloadArgs>(path);
        downloadStarting.handler->Invoke(this, args.get());
        return args->path;
    }
};

// Stands for the host side of the view: it notes bounds, visibility, colour and closing, and
// raises key events. It shares ownership of the view, which therefore lives at least as long as
// the controller does.
class Controller final : public Fake<StubICoreWebView2Controller2> {
public:
    explicit Controller(ComPtr<WebView> webView)
        : Fake({IID_ICoreWebView2Controller, IID_ICoreWebView2Controller2}), view(std::move(webView)) {}
    ComPtr<WebView> view;
    RECT bounds{};
    BOOL visible = FALSE;
    bool closed = false;
    // Opaque white until the backend sets another colour; the first of the four values is alpha.
    COREWEBVIEW2_COLOR background{255, 255, 255, 255};
    Registered<ICoreWebView2AcceleratorKeyPressedEventHandler> acceleratorKey;

    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        view->AddRef();
        *out = view.get();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override {
        bounds = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override {
        visible = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override {
        background = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close() override {
        // Just notes the call. The view and the key handler stay in place, so a test can still
        // inspect them afterwards.
        closed = true;
        return S_OK;
    }
    // Accepted without a record, so tests can't tell from this fake whether focus was moved.
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* h,
                                                        EventRegistrationToken*) override {
        acceleratorKey.keep(h);
        return S_OK;
    }

    // A key pressed while the page has the focus; true when the shell took it.
    bool press(UINT key, bool ctrl, bool shift = false, bool alt = false) {
        // Modifiers travel through the calling thread's keyboard table, where 0x80 marks a key as
        // down. For ctrl alone, VK_CONTROL becomes 0x80 and VK_SHIFT and VK_MENU become 0, so
        // GetKeyState called by the handler on this thread sees just Ctrl held. GetAsyncKeyState
        // does not read this table.
        BYTE state[256] = {};
        GetKeyboardState(state);
        state[VK_CONTROL] = ctrl ? 0x80 : 0;
        state[VK_SHIFT] = shift ? 0x80 : 0;
        state[VK_MENU] = alt ? 0x80 : 0;
        SetKeyboardState(state);
        const auto args = make<AcceleratorKeyArgs>(key);
        acceleratorKey.handler->Invoke(this, args.get());
        // Marks the three modifiers as up again, so a Ctrl set for this press does not leak into
        // later input on the thread.
        state[VK_CONTROL] = state[VK_SHIFT] = state[VK_MENU] = 0;
        SetKeyboardState(state);
        return args->handled;
    }
};

// The starting point for a test: it owns the view and controller the backend will receive, so both
// can be inspected before and after the backend runs.
class Environment final : public Fake<StubICoreWebView2Environment> {
public:
    Environment() : Fake({IID_ICoreWebView2Environment}) {}
    ComPtr<WebView> view = make<WebView>();
    // Must stay declared after view: members are initialised in declaration order, and this one
    // copies view.
    ComPtr<Controller> controller = make<Controller>(view);
    HWND parent = nullptr;

    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        parent = parentWindow;
        // Completes inside the call, where the real runtime answers later from the message loop,
        // so the backend's handler runs before this method returns. The controller is passed
        // without an extra reference, so a handler that keeps it must add its own. Every call
        // hands over the same controller.
        return done->Invoke(S_OK, controller.get());
    }
    // Null reason or headers become empty strings, since a std::wstring can't be built from a null
    // pointer. The new response's first reference belongs to the caller.
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        *out = new ResourceResponse(content, status, reason ? reason : L"", headers ? headers : L"");
        return S_OK;
    }
};

#pragma GCC diagnostic pop

}  // namespace fakes
