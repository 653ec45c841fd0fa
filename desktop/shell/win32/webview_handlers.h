#pragma once

// The web view's completion and event handlers: each handler interface with
// its IID in one table, a callable made into one, and an event registration
// that takes itself back when it goes.

#include <windows.h>

#include <WebView2.h>

#include <type_traits>
#include <utility>

#include "com_handles.h"

namespace shell::win32 {

// The IID of each handler interface the backend implements; an interface
// missing here does not compile.
template <typename Interface>
inline constexpr const IID* handlerIid = nullptr;

// clang-format off
template <> inline constexpr const IID* handlerIid<ICoreWebView2AcceleratorKeyPressedEventHandler> = &IID_ICoreWebView2AcceleratorKeyPressedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> = &IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2ContentLoadingEventHandler> = &IID_ICoreWebView2ContentLoadingEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> = &IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> = &IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2DocumentTitleChangedEventHandler> = &IID_ICoreWebView2DocumentTitleChangedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2DOMContentLoadedEventHandler> = &IID_ICoreWebView2DOMContentLoadedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2DownloadStartingEventHandler> = &IID_ICoreWebView2DownloadStartingEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2ExecuteScriptCompletedHandler> = &IID_ICoreWebView2ExecuteScriptCompletedHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2MoveFocusRequestedEventHandler> = &IID_ICoreWebView2MoveFocusRequestedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2NavigationCompletedEventHandler> = &IID_ICoreWebView2NavigationCompletedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2NavigationStartingEventHandler> = &IID_ICoreWebView2NavigationStartingEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2NewBrowserVersionAvailableEventHandler> = &IID_ICoreWebView2NewBrowserVersionAvailableEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2NewWindowRequestedEventHandler> = &IID_ICoreWebView2NewWindowRequestedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2NotificationCloseRequestedEventHandler> = &IID_ICoreWebView2NotificationCloseRequestedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2NotificationReceivedEventHandler> = &IID_ICoreWebView2NotificationReceivedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2PermissionRequestedEventHandler> = &IID_ICoreWebView2PermissionRequestedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2ProcessFailedEventHandler> = &IID_ICoreWebView2ProcessFailedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2ScriptDialogOpeningEventHandler> = &IID_ICoreWebView2ScriptDialogOpeningEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2SourceChangedEventHandler> = &IID_ICoreWebView2SourceChangedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2StateChangedEventHandler> = &IID_ICoreWebView2StateChangedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2WebMessageReceivedEventHandler> = &IID_ICoreWebView2WebMessageReceivedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2WebResourceRequestedEventHandler> = &IID_ICoreWebView2WebResourceRequestedEventHandler;
template <> inline constexpr const IID* handlerIid<ICoreWebView2WindowCloseRequestedEventHandler> = &IID_ICoreWebView2WindowCloseRequestedEventHandler;
// clang-format on

// makeHandler<ICoreWebView2XxxHandler>([](...) { ... })
template <typename Interface, typename Function>
ComPtr<Interface> makeHandler(Function&& function) {
    static_assert(handlerIid<Interface> != nullptr, "the handler interface needs its IID in the table above");
    return ComPtr<Interface>::adopt(new Handler<Interface>(*handlerIid<Interface>, std::forward<Function>(function)));
}

// One handler registered for one event of one object: the registration is
// taken back (remove_XXX with the token add_XXX gave) when the record goes,
// so the runtime never calls a handler whose owner has gone
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2).
class EventSubscription {
public:
    using Remove = HRESULT (*)(IUnknown* object, EventRegistrationToken token);

    EventSubscription() = default;
    EventSubscription(ComPtr<IUnknown> object, Remove remove, EventRegistrationToken token)
        : object_(std::move(object)), remove_(remove), token_(token) {}
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;
    EventSubscription(EventSubscription&& other) noexcept
        : object_(std::exchange(other.object_, {})), remove_(other.remove_), token_(other.token_) {}
    EventSubscription& operator=(EventSubscription&& other) noexcept {
        if (this == &other) return *this;
        reset();
        object_ = std::exchange(other.object_, {});
        remove_ = other.remove_;
        token_ = other.token_;
        return *this;
    }
    ~EventSubscription() { reset(); }

    // Whether the handler is registered.
    explicit operator bool() const { return static_cast<bool>(object_); }
    // Takes the handler back; a web view that has gone refuses, and calls it no more anyway.
    void reset() {
        if (const ComPtr<IUnknown> object = std::exchange(object_, {})) remove_(object.get(), token_);
    }

private:
    ComPtr<IUnknown> object_;
    Remove remove_ = nullptr;
    EventRegistrationToken token_{};
};

// The object and the handler interface of an add_XXX or remove_XXX method.
template <typename Method>
struct EventMethod;
template <typename Object, typename Interface>
struct EventMethod<HRESULT (STDMETHODCALLTYPE Object::*)(Interface*, EventRegistrationToken*)> {
    using Source = Object;
    using Handler = Interface;
};
template <typename Object>
struct EventMethod<HRESULT (STDMETHODCALLTYPE Object::*)(EventRegistrationToken)> {
    using Source = Object;
};

template <auto Remove>
HRESULT removeHandler(IUnknown* object, EventRegistrationToken token) {
    using Source = typename EventMethod<decltype(Remove)>::Source;
    return (static_cast<Source*>(object)->*Remove)(token);
}

// Registers `function` for the event that `Add` and `Remove` register and
// take back on `object`; an empty record when it could not be registered.
//   subscribe<&ICoreWebView2::add_XXX, &ICoreWebView2::remove_XXX>(webView, [](...) { ... })
template <auto Add, auto Remove, typename Function>
[[nodiscard]] EventSubscription subscribe(typename EventMethod<decltype(Add)>::Source* object, Function&& function) {
    using Source = typename EventMethod<decltype(Add)>::Source;
    using Handler = typename EventMethod<decltype(Add)>::Handler;
    static_assert(std::is_base_of_v<typename EventMethod<decltype(Remove)>::Source, Source>,
                  "Add and Remove are methods of the same object");
    if (!object) return {};
    const ComPtr<Handler> handler = makeHandler<Handler>(std::forward<Function>(function));
    EventRegistrationToken token{};
    if (FAILED((object->*Add)(handler.get(), &token))) return {};
    return EventSubscription(ComPtr<IUnknown>::share(object), &removeHandler<Remove>, token);
}

}  // namespace shell::win32
