#pragma once

// A web-view runtime made of the fakes, and a way to act on the window's
// thread from a test's own thread.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "webview_fakes.h"
#include "win32_shell.h"

namespace fakes {

class Runtime {
public:
    explicit Runtime(Profile played = Profile::current)
        : environment(make<Environment>(played, [this](std::function<void()> work) { post(std::move(work)); })) {}
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    ComPtr<Environment> environment;
    std::wstring version = L"131.0.2903.70";
    std::wstring profile;
    // What the environment's creation reports when it completes.
    HRESULT environmentResult = S_OK;
    // Called as the environment's creation starts, for tests that act meanwhile.
    std::function<void()> onCreateEnvironment;

    shell::win32::WebViewRuntime runtime() {
        shell::win32::WebViewRuntime r;
        r.installedVersion = [this] { return version; };
        r.createEnvironment = [this](const std::wstring& folder,
                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
            profile = folder;
            // Created on the window's thread, as the runtime calls back there.
            driver_ = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
            SetWindowLongPtrW(driver_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Runtime::driverProcedure));
            // Completes later, from the calling thread's message loop, never
            // inside the call
            // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#createcorewebview2environmentwithoptions).
            if (onCreateEnvironment) onCreateEnvironment();
            const auto handler = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
            post([this, handler] {
                handler->Invoke(environmentResult, SUCCEEDED(environmentResult) ? environment.get() : nullptr);
            });
            return S_OK;
        };
        return r;
    }

    WebView& view() { return *environment->view.get(); }
    Controller& controller() { return *environment->controller.get(); }
    HWND window() const { return environment->parent; }
    // The pop-ups' web views, controllers and windows, in the order they were made.
    std::size_t popUps() const { return environment->popUps.size(); }
    WebView& popUp(std::size_t i) { return *environment->popUps.at(i)->view.get(); }
    Controller& popUpController(std::size_t i) { return *environment->popUps.at(i).get(); }
    HWND popUpWindow(std::size_t i) const { return environment->popUpParents.at(i); }

    // Runs `work` on the window's thread and waits for it.
    void onWindowThread(const std::function<void()>& work) {
        SendMessageW(driver_, WM_APP, 0, reinterpret_cast<LPARAM>(&work));
    }
    // Runs `work` on the window's thread later, from its message loop.
    void post(std::function<void()> work) {
        PostMessageW(driver_, WM_APP + 1, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(work))));
    }
    // Asks the window to close, as its close box does. Downloads still under
    // way end first, as for a user who waits for them, unless the test is
    // about closing while they run.
    bool downloadsRunAtClose = false;
    void close() {
        if (!downloadsRunAtClose) {
            onWindowThread([this] {
                if (!environment) return;
                if (environment->view) view().finishDownloads();
                for (std::size_t i = 0; i < popUps(); ++i) popUp(i).finishDownloads();
            });
        }
        PostMessageW(window(), WM_CLOSE, 0, 0);
    }

private:
    static LRESULT CALLBACK driverProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_APP) {
            (*reinterpret_cast<const std::function<void()>*>(lParam))();
            return 0;
        }
        if (message == WM_APP + 1) {
            const std::unique_ptr<std::function<void()>> work(reinterpret_cast<std::function<void()>*>(lParam));
            (*work)();
            return 0;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HWND driver_ = nullptr;
};

// The system's network changes and the retry timer, fired by the test: a
// change from any thread, the timer from the window's.
class RetrySignals {
public:
    shell::win32::RetrySignals signals() {
        return {
            .watchNetwork = [this](std::function<void()> changed) -> std::shared_ptr<void> {
                auto watch = std::make_shared<std::function<void()>>(std::move(changed));
                const std::lock_guard lock(mutex_);
                watch_ = watch;
                return watch;
            },
            .after = [this](std::chrono::seconds delay, std::function<void()> due) -> std::shared_ptr<void> {
                auto timer = std::make_shared<std::function<void()>>(std::move(due));
                const std::lock_guard lock(mutex_);
                delays_.push_back(delay);
                timer_ = timer;
                return timer;
            },
            .networkAvailable = [this] { return available.load(); },
            // Answered at once: only the names in `known` are found.
            .resolve =
                [this](std::wstring host, std::function<void(bool)> done) {
                    bool found = false;
                    {
                        const std::lock_guard lock(mutex_);
                        lookedUp_.push_back(host);
                        found = std::find(known.begin(), known.end(), host) != known.end();
                    }
                    done(found);
                },
        };
    }
    // The names a look-up finds; set before the window runs.
    std::vector<std::wstring> known{L"crm.example.cz"};
    std::vector<std::wstring> lookedUp() {
        const std::lock_guard lock(mutex_);
        return lookedUp_;
    }
    // What the system says of the network when the window asks.
    std::atomic<bool> available{true};
    // The system reports a change, on the calling thread; false when nobody watches.
    bool networkChanged() {
        std::shared_ptr<std::function<void()>> watch;
        {
            const std::lock_guard lock(mutex_);
            watch = watch_.lock();
        }
        if (!watch) return false;
        (*watch)();
        return true;
    }
    // The armed timer is due; false when none is armed.
    bool fire() {
        std::shared_ptr<std::function<void()>> timer;
        {
            const std::lock_guard lock(mutex_);
            timer = timer_.lock();
        }
        if (!timer || !*timer) return false;
        // The work may let the timer go.
        const std::function<void()> due = std::exchange(*timer, {});
        due();
        return true;
    }
    bool armed() {
        const std::lock_guard lock(mutex_);
        const auto timer = timer_.lock();
        return timer && *timer;
    }
    // Every delay asked for so far.
    std::vector<std::chrono::seconds> delays() {
        const std::lock_guard lock(mutex_);
        return delays_;
    }

private:
    std::mutex mutex_;
    std::weak_ptr<std::function<void()>> watch_, timer_;
    std::vector<std::chrono::seconds> delays_;
    std::vector<std::wstring> lookedUp_;
};

}  // namespace fakes
