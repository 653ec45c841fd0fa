#pragma once

// What the Windows backend's tests share: the options of a test window, running it with the
// fakes, and waiting for what they wait for.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <string_view>
#include <thread>

#include "fake_runtime.h"
#include "shell_texts.h"
#include "win32_message_dialog.h"
#include "win32_own_origin.h"
#include "win32_page_events.h"
#include "win32_prompt_dialog.h"
#include "win32_text.h"
#include "window_placement.h"

namespace webview_test {

using namespace std::chrono_literals;

using shell::win32::ComPtr;

using shell::win32::narrow;

using shell::win32::widen;

inline constexpr shell::EmbeddedFile files[] = {{"pages/index.html", "<!doctype html><p>loader</p>"}};

struct Counts {
    std::atomic<int> reload{0}, maximise{0}, about{0};
};

inline shell::Options testOptions(Counts& counts) {
    using shell::ItemType;
    using shell::MenuItem;
    shell::Options options;
    options.title = "Brikolt";
    options.size = {1320, 860};
    options.minSize = {960, 620};
    options.background = {251, 252, 254, 255};
    options.profile.data = L"C:\\Users\\jana\\AppData\\Roaming\\brikolt.exe";
    options.assets.files = {files, "pages"};
    options.assets.handler = [](const shell::Request& request, shell::ResponseWriter& response) {
        if (request.path != "/server.js") {
            response.writeHeader(404);
            response.write("404 page not found\n");
            return;
        }
        response.header().set("Content-Type", "text/javascript; charset=utf-8");
        response.header().add("X-Seen", request.method + " " + request.query + " " + request.headers.get("x-probe"));
        response.write("window.VE_VAZAZO=\"https://crm.example.cz\";");
    };
    MenuItem view{.label = "Zobrazení", .type = ItemType::Submenu};
    view.submenu = {
        MenuItem{.label = "Načíst znovu",
                 .accelerator = {shell::cmdOrCtrl("r")},
                 .click = [&counts](const MenuItem&) { ++counts.reload; }},
        MenuItem{.label = "Celá obrazovka",
                 .accelerator = {shell::Accelerator{"f", {"cmdorctrl", "ctrl"}}},
                 .click = [&counts](const MenuItem&) { ++counts.maximise; }},
    };
    MenuItem help{.label = "Nápověda", .type = ItemType::Submenu};
    help.submenu = {MenuItem{.label = "O aplikaci", .click = [&counts](const MenuItem&) { ++counts.about; }}};
    options.menu = {
        {MenuItem{.role = shell::MenuRole::AppMenu}, MenuItem{.role = shell::MenuRole::EditMenu}, view, help}};
    options.bind = {{.package = "main", .name = "App", .methods = {{"ServerURL", [] {
                                                                        return std::string("https://crm.example.cz");
                                                                    }}}}};
    return options;
}

// Runs the window with the fakes; `script` runs on a thread of its own
// once the startup hook fires, and the window closes after it.
inline shell::Error runWith(fakes::Runtime& fake, shell::Options& options,
                            const std::function<void(shell::Context*)>& script) {
    options.onStartup = [&](shell::Context* context) {
        script(context);
        fake.close();
    };
    return shell::win32::runWindow(options, fake.runtime());
}

// Runs the window with the fakes and the test's own timer for the window's
// waits (fakes::RetrySignals), which fires only when the test says: a
// pop-up's last resort to show, say, cannot come early on a loaded machine.
inline shell::Error runWithOwnTimer(fakes::Runtime& fake, fakes::RetrySignals& signals, shell::Options& options,
                                    const std::function<void(shell::Context*)>& script) {
    options.onStartup = [&](shell::Context* context) {
        script(context);
        fake.close();
    };
    return shell::win32::runWindow(options, fake.runtime(), shell::win32::systemDesktop(), signals.signals());
}

// Whether `predicate` holds within a bound that only a fault reaches: a
// loaded machine may take seconds for what a quiet one does at once.
template <typename Predicate>
bool eventually(Predicate predicate) {
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

// Waits for `predicate`, read on the window's thread.
inline bool eventuallyOnWindow(fakes::Runtime& fake, const std::function<bool()>& predicate) {
    return eventually([&] {
        bool met = false;
        fake.onWindowThread([&] { met = predicate(); });
        return met;
    });
}

// The texts of the window and its children, as the user reads them.
inline std::wstring windowTexts(HWND window) {
    std::wstring texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            if (!IsWindowVisible(child)) return TRUE;
            wchar_t text[512] = {};
            GetWindowTextW(child, text, 512);
            *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

inline HWND childWithText(HWND window, const std::wstring& wanted) {
    std::pair<std::wstring, HWND> search{wanted, nullptr};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<std::pair<std::wstring, HWND>*>(data);
            wchar_t text[512] = {};
            GetWindowTextW(child, text, 512);
            if (s->first == text) s->second = child;
            return s->second == nullptr;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// The desktop's handlers as a test sees them: what was handed on, and which
// schemes have an application.
struct FakeDesktop {
    std::vector<std::wstring> opened;
    shell::win32::Desktop desktop() {
        return {.open =
                    [this](const std::wstring& uri) {
                        if (uri.starts_with(L"unknown:")) return false;
                        opened.push_back(uri);
                        return true;
                    },
                .handlerName =
                    [](const std::string& scheme) {
                        if (scheme == "mailto") return std::string("Pošta");
                        return scheme == "zoommtg" ? std::string("Schůzky") : std::string();
                    }};
    }
};

// While a question of the page's is open, the page posts a message to the
// window: answered only when the question is not asked inside the web
// view's handler, as the runtime delivers no event while one is on the
// stack. How many replies came.
inline std::size_t pageEventsWhileAsked(fakes::Runtime& fake) {
    std::size_t replies = 0;
    fake.onWindowThread([&] {
        replies = fake.view()
                      .message(L"http://brikolt.localhost/", LR"({"id":1,"name":"main.App.ServerURL","args":[]})")
                      .size();
    });
    return replies;
}

// Whether a dialog takes answers: a question ignores them for a moment after it shows.
inline bool answerable(HWND dialog) {
    bool buttons = false;
    for (HWND child = nullptr; (child = FindWindowExW(dialog, child, L"Button", nullptr));) {
        // Our questions' own buttons (win32_message_dialog.cpp numbers them
        // from 100), and the prompt's "OK".
        const int id = GetDlgCtrlID(child);
        if (!IsWindowVisible(child) || (id < 100 && id != IDOK)) continue;
        if (IsWindowEnabled(child)) return true;
        buttons = true;
    }
    return !buttons;
}

// The open dialog of the window's thread, once it shows (its controls are
// filled in by then) and takes answers.
inline HWND waitForDialog() {
    for (int i = 0; i < 500; ++i) {
        const HWND dialog = FindWindowW(L"#32770", nullptr);
        // A task dialog may show a moment before its title is set.
        if (dialog && IsWindowVisible(dialog) && GetWindowTextLengthW(dialog) > 0 && answerable(dialog)) return dialog;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// ---- Pop-ups: windows of our own for a page's request for a new window.

inline shell::Options popUpOptions(Counts& counts) {
    shell::Options options = testOptions(counts);
    options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
    return options;
}

// The main page loads, then asks for a new window; the runtime's answer is
// awaited. What the args hold once read.
inline ComPtr<fakes::NewWindowArgs> requestAndWait(fakes::Runtime& fake, const std::wstring& uri,
                                                   fakes::Features features = {}, bool user = true,
                                                   bool* readInHandler = nullptr) {
    ComPtr<fakes::NewWindowArgs> args;
    fake.onWindowThread([&] {
        fakes::WebView& view = fake.view();
        if (view.lastNavigationId == 0) view.navigate(view.navigations.front());
        view.userInitiated = user;
        // The user's click on the link, or the page's script by itself.
        if (user) view.click();
        args = view.requestWindow(uri, features);
        view.userInitiated = true;
        if (readInHandler) *readInHandler = args->answered();
    });
    eventuallyOnWindow(fake, [&] { return args->answered(); });
    return args;
}

}  // namespace webview_test
