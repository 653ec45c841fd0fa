#pragma once

// Owning records for the handles of GDI objects and of menus, and a window's
// device context for as long as it is drawn on.

#include <windows.h>

#include <utility>

namespace shell::win32 {

// Holds one handle and frees it with `Free` when it goes or is replaced.
template <typename Handle, typename Free>
class Owned {
public:
    Owned() = default;
    explicit Owned(Handle handle) : handle_(handle) {}
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    Owned(Owned&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        reset(std::exchange(other.handle_, nullptr));
        return *this;
    }
    ~Owned() { reset(); }

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(Handle handle = nullptr) {
        if (const Handle old = std::exchange(handle_, handle)) Free{}(old);
    }
    // Hands the handle to whoever frees it from now on.
    Handle release() { return std::exchange(handle_, nullptr); }

private:
    Handle handle_ = nullptr;
};

struct FreeGdiObject {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct FreeIcon {
    void operator()(HICON icon) const { DestroyIcon(icon); }
};
struct FreeMenu {
    void operator()(HMENU menu) const { DestroyMenu(menu); }
};
struct FreeAccelerators {
    void operator()(HACCEL table) const { DestroyAcceleratorTable(table); }
};

using OwnedFont = Owned<HFONT, FreeGdiObject>;
using OwnedBrush = Owned<HBRUSH, FreeGdiObject>;
using OwnedIcon = Owned<HICON, FreeIcon>;
using OwnedMenu = Owned<HMENU, FreeMenu>;
using OwnedAccelerators = Owned<HACCEL, FreeAccelerators>;

// A window's device context, released when it goes, with what was selected
// into it put back first.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    WindowDc& operator=(const WindowDc&) = delete;
    ~WindowDc() {
        if (!dc_) return;
        if (previous_) SelectObject(dc_, previous_);
        ReleaseDC(window_, dc_);
    }
    HDC get() const { return dc_; }
    // Draws with `object` until the context goes.
    void select(HGDIOBJ object) {
        if (!dc_ || !object) return;
        const HGDIOBJ was = SelectObject(dc_, object);
        if (!previous_) previous_ = was;
    }

private:
    HWND window_;
    HDC dc_;
    HGDIOBJ previous_ = nullptr;
};

}  // namespace shell::win32
