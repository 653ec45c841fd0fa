#pragma once

// Owning handles for COM references, and the one template that turns a
// callable into a COM handler object (webview_handlers.h names the web
// view's).

#include <windows.h>

#include <objbase.h>
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <string_view>
#include <utility>

namespace shell::win32 {

// COM on the calling thread while it lives, in the single-threaded apartment
// that the shell's functions (ShellExecuteEx among them) ask for
// (https://learn.microsoft.com/en-us/windows/win32/api/shellapi/nf-shellapi-shellexecuteexw);
// a thread already in COM keeps what it has.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }

private:
    HRESULT result_;
};

// Holds one reference and releases it when it goes.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    // Takes over a reference the caller owns.
    static ComPtr adopt(T* raw) {
        ComPtr p;
        p.ptr_ = raw;
        return p;
    }
    // Adds a reference of its own.
    static ComPtr share(T* raw) {
        if (raw) raw->AddRef();
        return adopt(raw);
    }
    ComPtr(const ComPtr& other) : ptr_(other.ptr_) {
        if (ptr_) ptr_->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComPtr() { reset(); }

    void reset() {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }
    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For out-parameters: drops the current reference first.
    T** put() {
        reset();
        return &ptr_;
    }
    // Another interface of the same object; empty when it has none.
    template <typename U>
    ComPtr<U> as(const IID& iid) const {
        ComPtr<U> other;
        if (ptr_) ptr_->QueryInterface(iid, reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* ptr_ = nullptr;
};

// Frees a string the web view allocated with CoTaskMemAlloc.
struct CoTaskString {
    LPWSTR text = nullptr;
    CoTaskString() = default;
    CoTaskString(const CoTaskString&) = delete;
    CoTaskString& operator=(const CoTaskString&) = delete;
    ~CoTaskString() { CoTaskMemFree(text); }
    LPWSTR* put() {
        CoTaskMemFree(text);
        text = nullptr;
        return &text;
    }
    std::wstring_view view() const { return text ? std::wstring_view(text) : std::wstring_view(); }
};

// A handler object for an interface whose one method is Invoke; the
// signature comes from the interface itself.
template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

// COM objects go through Release, never through a base pointer's delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
template <typename Interface, typename Class, typename... Args>
class Handler<Interface, HRESULT (STDMETHODCALLTYPE Class::*)(Args...)> final : public Interface {
public:
    using Function = std::function<HRESULT(Args...)>;

    Handler(const IID& iid, Function function) : iid_(iid), function_(std::move(function)) {}
    virtual ~Handler() = default;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (IsEqualIID(riid, iid_) || IsEqualIID(riid, IID_IUnknown)) {
            *object = static_cast<Interface*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return function_ ? function_(args...) : S_OK; }

private:
    const IID iid_;
    Function function_;
    std::atomic<ULONG> references_{1};
};
#pragma GCC diagnostic pop

}  // namespace shell::win32
