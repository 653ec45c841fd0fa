#pragma once

// A download as the runtime starts it and lets it run.

#include "fake_com.h"

namespace fakes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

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

#pragma GCC diagnostic pop

}  // namespace fakes
