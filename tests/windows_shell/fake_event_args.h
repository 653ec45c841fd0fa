#pragma once

// The args of the web view's events: navigations, script dialogs,
// permissions, processes, new windows, web messages, keys and focus.

#include "fake_com.h"

namespace fakes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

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

// The frame a request came from, as it was when it was made
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2frameinfo).
class FrameInfo final : public Fake<StubICoreWebView2FrameInfo> {
public:
    explicit FrameInfo(std::wstring source) : Fake({IID_ICoreWebView2FrameInfo}), source_(std::move(source)) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
        *name = coString(L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
        *source = coString(source_);
        return S_OK;
    }

private:
    std::wstring source_;
};

// A page's request for a new window. The runtime reads the answer as the
// handler returns or, with a deferral, once that completes; the opener's
// scripts wait until then. A new window set after that is not taken; one
// must come from the opener's environment and must not have navigated
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs,
// https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_newwindowrequested).
// It names the frame whose script or link asked: the top page's or a
// frame's inside it
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2newwindowrequestedeventargs3).
class NewWindowArgs final : public Fake<StubICoreWebView2NewWindowRequestedEventArgs3>,
                            public Answerable<NewWindowArgs> {
public:
    NewWindowArgs(ICoreWebView2* opener, std::wstring uri, bool user, Features features, std::wstring sourceFrame = {})
        : Fake({IID_ICoreWebView2NewWindowRequestedEventArgs, IID_ICoreWebView2NewWindowRequestedEventArgs2,
                IID_ICoreWebView2NewWindowRequestedEventArgs3}),
          opener_(opener),
          uri_(std::move(uri)),
          user_(user),
          features_(features),
          sourceFrame_(std::move(sourceFrame)) {}
    HRESULT STDMETHODCALLTYPE get_Name(LPWSTR* name) override {
        *name = coString(L"");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_OriginalSourceFrameInfo(ICoreWebView2FrameInfo** out) override {
        *out = new FrameInfo(sourceFrame_);
        return S_OK;
    }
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
    std::wstring sourceFrame_;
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

#pragma GCC diagnostic pop

}  // namespace fakes
