#pragma once

// A timer of a window of ours: its WM_TIMER comes with `id` until it is
// stopped or goes.

#include <windows.h>

#include <utility>

namespace shell::win32 {

class WindowTimer {
public:
    explicit WindowTimer(UINT_PTR id) : id_(id) {}
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;
    ~WindowTimer() { stop(); }

    // Due after `milliseconds`, and every as long again until stopped;
    // started anew when it runs.
    void start(HWND window, UINT milliseconds) {
        stop();
        if (window && SetTimer(window, id_, milliseconds, nullptr)) window_ = window;
    }
    void stop() {
        if (const HWND window = std::exchange(window_, nullptr)) KillTimer(window, id_);
    }
    bool running() const { return window_ != nullptr; }
    UINT_PTR id() const { return id_; }

private:
    UINT_PTR id_;
    HWND window_ = nullptr;
};

}  // namespace shell::win32
