#pragma once

// What every fake of the web view's COM objects is made of: reference
// counting and QueryInterface over a generated stub, a deferral and args
// answered through it, and one event's registered handler.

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

// Later, from the window thread's message loop: how the runtime answers
// every asynchronous call.
using Poster = std::function<void(std::function<void()>)>;

#pragma GCC diagnostic pop

}  // namespace fakes
