#pragma once

// A page's notification as the runtime hands it over.

#include "fake_com.h"

namespace fakes {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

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

#pragma GCC diagnostic pop

}  // namespace fakes
