// The Win32 backend against stand-ins of the web view's COM objects: the
// real window, menu and message loop, the web view played by fakes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "fake_runtime.h"

namespace {

using namespace std::chrono_literals;
using shell::win32::narrow;
using shell::win32::widen;

constexpr shell::EmbeddedFile files[] = {{"pages/index.html", "<!doctype html><p>loader</p>"}};

struct Counts {
    std::atomic<int> reload{0}, maximise{0}, about{0};
};

shell::Options testOptions(Counts& counts) {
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
        MenuItem{.label = "Načíst znovu", .accelerator = {shell::cmdOrCtrl("r")},
                 .click = [&counts](const MenuItem&) { ++counts.reload; }},
        MenuItem{.label = "Celá obrazovka", .accelerator = {shell::Accelerator{"f", {"cmdorctrl", "ctrl"}}},
                 .click = [&counts](const MenuItem&) { ++counts.maximise; }},
    };
    MenuItem help{.label = "Nápověda", .type = ItemType::Submenu};
    help.submenu = {MenuItem{.label = "O aplikaci", .click = [&counts](const MenuItem&) { ++counts.about; }}};
    options.menu = {{MenuItem{.role = shell::role::appMenu}, MenuItem{.role = shell::role::editMenu}, view, help}};
    options.bind = {{.package = "main",
                     .name = "App",
                     .methods = {{"ServerURL", [] { return std::string("https://crm.example.cz"); }}}}};
    return options;
}

// Runs the window with the fakes; `script` runs on a thread of its own
// once the startup hook fires, and the window closes after it.
shell::Error runWith(fakes::Runtime& fake, shell::Options& options,
                     const std::function<void(shell::Context*)>& script) {
    options.onStartup = [&](shell::Context* context) {
        script(context);
        fake.close();
    };
    return shell::win32::runWindow(options, fake.runtime());
}

template <typename Predicate>
bool eventually(Predicate predicate) {
    for (int i = 0; i < 200; ++i) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return predicate();
}

std::wstring menuText(HMENU menu, int position) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return text;
}

TEST(WebViewBackend, SetsUpTheWebViewAndShowsTheWindowOnTheFirstNavigation) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool hiddenAtStart = false, shownAfter = false;
    std::vector<std::wstring> navigationsAtHook;
    const shell::Error err = runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            navigationsAtHook = fake.view().navigations;
            hiddenAtStart = !IsWindowVisible(fake.window());
            fake.view().navigate(fake.view().navigations.front());
            shownAfter = IsWindowVisible(fake.window());
        });
    });
    ASSERT_EQ(err, "");

    // The loader page is on its way before the program's hook runs.
    EXPECT_EQ(navigationsAtHook, std::vector<std::wstring>{L"http://brikolt.localhost/"});
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(shownAfter);

    for (const auto& [name, value] : fake.view().settings->values) EXPECT_FALSE(value) << name;
    ASSERT_EQ(fake.view().filters.size(), 1u);
    EXPECT_EQ(fake.view().filters[0].first, L"http://brikolt.localhost/*");
    EXPECT_EQ(fake.view().filters[0].second, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    const COREWEBVIEW2_COLOR background = fake.controller().background;
    EXPECT_EQ((std::vector<int>{background.A, background.R, background.G, background.B}),
              (std::vector<int>{255, 251, 252, 254}));
    EXPECT_TRUE(fake.controller().visible);
    EXPECT_GT(fake.controller().bounds.right, 0);
    EXPECT_TRUE(fake.controller().closed);

    // The profile folder is the program's decision, taken as given.
    EXPECT_EQ(fake.profile, L"C:\\Users\\jana\\AppData\\Roaming\\brikolt.exe");

    // The bindings' script guards itself to our origin.
    ASSERT_EQ(fake.view().scripts.size(), 1u);
    EXPECT_NE(fake.view().scripts[0].find(L"location.origin !== \"http://brikolt.localhost\""), std::wstring::npos);
}

TEST(WebViewBackend, PlacesTheWindowByDpiInTheWorkArea) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    RECT frame{}, work{};
    UINT dpi = 0;
    POINT minimum{};
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            GetWindowRect(fake.window(), &frame);
            dpi = GetDpiForWindow(fake.window());
            MONITORINFO monitor{.cbSize = sizeof(MONITORINFO)};
            GetMonitorInfoW(MonitorFromWindow(fake.window(), MONITOR_DEFAULTTONEAREST), &monitor);
            work = monitor.rcWork;
            MINMAXINFO limits{};
            SendMessageW(fake.window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
            minimum = limits.ptMinTrackSize;
        });
    });
    ASSERT_GT(dpi, 0u);
    const int width = MulDiv(1320, static_cast<int>(dpi), 96);
    const int height = MulDiv(860, static_cast<int>(dpi), 96);
    // Frame and menu bar included; a screen smaller than the window keeps its top left corner.
    EXPECT_EQ(frame.right - frame.left, width);
    EXPECT_EQ(frame.bottom - frame.top, height);
    EXPECT_EQ(frame.left, work.left + std::max(0L, (work.right - work.left - width) / 2));
    EXPECT_EQ(frame.top, work.top + std::max(0L, (work.bottom - work.top - height) / 2));
    EXPECT_EQ(minimum.x, MulDiv(960, static_cast<int>(dpi), 96));
    EXPECT_EQ(minimum.y, MulDiv(620, static_cast<int>(dpi), 96));
}

TEST(WebViewBackend, AnswersOurOriginFromTheAssetService) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    struct Case {
        std::wstring uri;
        int status;
        std::string body;
        std::wstring headers;  // expected within the header block
    };
    const std::vector<Case> cases = {
        {L"http://brikolt.localhost/", 200, "<!doctype html><p>loader</p>", L"Content-Type: text/html; charset=utf-8"},
        {L"http://brikolt.localhost/index.html#top", 200, "<!doctype html><p>loader</p>", L"Content-Type: text/html"},
        {L"http://brikolt.localhost/server.js?x=1", 200, "window.VE_VAZAZO=\"https://crm.example.cz\";",
         L"X-Seen: GET x=1 yes"},
        {L"http://brikolt.localhost/%73erver.js", 200, "window.VE_VAZAZO=\"https://crm.example.cz\";",
         L"Content-Type: text/javascript"},
        {L"http://brikolt.localhost/../a/../index.html", 200, "<!doctype html><p>loader</p>", L""},
        {L"http://brikolt.localhost/nothing", 404, "404 page not found\n", L""},
        // The filter is ours alone, yet a stray address is never served.
        {L"http://brikolt.localhost.example.cz/", 403, "", L""},
    };
    std::vector<std::tuple<int, std::string, std::wstring>> seen;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            for (const Case& c : cases) {
                const auto args = fake.view().request(c.uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, {{L"X-Probe", L"yes"}});
                const fakes::ResourceResponse* response = args->response();
                if (!response) {
                    seen.emplace_back(-1, "", L"");
                    continue;
                }
                seen.emplace_back(response->status, response->body, response->headers);
            }
        });
    });
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(narrow(cases[i].uri));
        EXPECT_EQ(std::get<0>(seen[i]), cases[i].status);
        EXPECT_EQ(std::get<1>(seen[i]), cases[i].body);
        EXPECT_NE(std::get<2>(seen[i]).find(cases[i].headers), std::wstring::npos) << narrow(std::get<2>(seen[i]));
    }
}

TEST(WebViewBackend, BindingsAnswerOurOriginOnly) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    const std::wstring call = LR"({"id":7,"name":"main.App.ServerURL","args":[]})";
    std::vector<std::wstring> own, foreign, withArgs, lookalike, afterLeaving;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            own = view.message(L"http://brikolt.localhost/", call);
            withArgs = view.message(L"http://brikolt.localhost/", LR"({"id":8,"name":"main.App.ServerURL","args":[1]})");
            foreign = view.message(L"https://crm.example.cz/prihlaseni", call);
            lookalike = view.message(L"http://brikolt.localhost.example.cz/", call);
            // The page went while the call was under way: no answer to the new one.
            view.source = L"https://crm.example.cz/prihlaseni";
            afterLeaving = view.message(L"http://brikolt.localhost/", call);
        });
    });
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(narrow(own[0]), R"({"id":7,"value":"https://crm.example.cz"})");
    ASSERT_EQ(withArgs.size(), 1u);
    EXPECT_EQ(narrow(withArgs[0]), R"({"error":"main.App.ServerURL takes no arguments","id":8})");
    EXPECT_TRUE(foreign.empty());
    EXPECT_TRUE(lookalike.empty());
    EXPECT_TRUE(afterLeaving.empty());
}

TEST(WebViewBackend, ForeignPagesCannotReachOurOrigin) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool toService = false, backToOurs = true, frameOfOurs = true;
    int scriptStatus = 0, reloads = 0;
    runWith(fake, options, [&](shell::Context* context) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            toService = view.navigate(L"https://crm.example.cz/prihlaseni");
            backToOurs = view.navigate(L"http://brikolt.localhost/");
            frameOfOurs = view.navigateFrame(L"http://brikolt.localhost/");
            scriptStatus = view.request(L"http://brikolt.localhost/server.js")->response()->status;
        });
        // Reload keeps working on the service's page.
        shell::reload(context);
        fake.onWindowThread([&] { reloads = fake.view().reloads; });
    });
    EXPECT_TRUE(toService);
    EXPECT_FALSE(backToOurs);
    EXPECT_FALSE(frameOfOurs);
    EXPECT_EQ(scriptStatus, 403);
    EXPECT_EQ(reloads, 1);
}

TEST(WebViewBackend, NewWindowsStayOutOfTheViewAndDownloadsNeverOverwrite) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "brikolt-download-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / L"faktura.pdf") << "old";
    std::ofstream(folder / L"faktura (1).pdf") << "old";
    BOOL handled = FALSE;
    std::wstring taken, fresh;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            // Not http(s): kept out of the view and not handed to the system either.
            handled = view.openWindow(L"file:///C:/windows/system32/calc.exe");
            taken = view.download((folder / L"faktura.pdf").wstring());
            fresh = view.download((folder / L"nová.pdf").wstring());
        });
    });
    EXPECT_TRUE(handled);
    EXPECT_EQ(taken, (folder / L"faktura (2).pdf").wstring());
    EXPECT_EQ(fresh, (folder / L"nová.pdf").wstring());
    std::filesystem::remove_all(folder);
}

TEST(WebViewBackend, MenuBarAndShortcutsReachTheActions) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    std::vector<std::wstring> top, view;
    struct Press {
        UINT key;
        bool ctrl, shift, alt;
        bool taken;
    };
    const std::vector<Press> presses = {
        {'R', true, false, false, true},   {'F', true, false, false, true}, {'F', true, true, false, false},
        {'R', true, false, true, false},   {'R', false, false, false, false},
    };
    std::vector<bool> taken;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            const HMENU bar = GetMenu(fake.window());
            for (int i = 0; i < GetMenuItemCount(bar); ++i) top.push_back(menuText(bar, i));
            const HMENU first = GetSubMenu(bar, 0);
            for (int i = 0; i < GetMenuItemCount(first); ++i) view.push_back(menuText(first, i));
            for (const Press& p : presses) taken.push_back(fake.controller().press(p.key, p.ctrl, p.shift, p.alt));
        });
        eventually([&] { return counts.reload == 1 && counts.maximise == 1; });
        // Picking an entry fires the same action.
        fake.onWindowThread([&] {
            const HMENU help = GetSubMenu(GetMenu(fake.window()), 1);
            SendMessageW(fake.window(), WM_COMMAND, MAKEWPARAM(GetMenuItemID(help, 0), 0), 0);
        });
    });
    EXPECT_EQ(top, (std::vector<std::wstring>{L"Zobrazení", L"Nápověda"}));
    EXPECT_EQ(view, (std::vector<std::wstring>{L"Načíst znovu\tCtrl+R", L"Celá obrazovka\tCtrl+F"}));
    ASSERT_EQ(taken.size(), presses.size());
    for (std::size_t i = 0; i < presses.size(); ++i) EXPECT_EQ(taken[i], presses[i].taken) << i;
    EXPECT_EQ(counts.reload, 1);
    EXPECT_EQ(counts.maximise, 1);
    EXPECT_EQ(counts.about, 1);
}

TEST(WebViewBackend, OperationsFromOtherThreadsRunOnTheWindowsThread) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool zoomedBeforeLoad = true, zoomed = false, restored = true;
    shell::Context* kept = nullptr;
    options.onStartup = [&](shell::Context* context) {
        kept = context;
        shell::toggleMaximise(context);  // before the first page: nothing
        fake.onWindowThread([&] { zoomedBeforeLoad = IsZoomed(fake.window()); });
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        shell::toggleMaximise(context);
        fake.onWindowThread([&] { zoomed = IsZoomed(fake.window()); });
        shell::toggleMaximise(context);
        fake.onWindowThread([&] { restored = IsZoomed(fake.window()); });
        fake.close();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    EXPECT_FALSE(zoomedBeforeLoad);
    EXPECT_TRUE(zoomed);
    EXPECT_FALSE(restored);
    // Nobody is left to answer once the window has gone.
    EXPECT_EQ(shell::messageDialog(kept, {.title = "x"}).err, "window closed");
}

TEST(WebViewBackend, AnOpenDialogClosesWithTheWindow) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    std::promise<shell::DialogAnswer> answered;
    options.onStartup = [&](shell::Context* context) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        // The window closes while the question waits for its answer.
        std::thread([&fake] {
            std::this_thread::sleep_for(1500ms);
            fake.close();
        }).detach();
        answered.set_value(shell::messageDialog(context, {.kind = "question",
                                                .title = "Nová verze",
                                                .message = "Otevřít stránku ke stažení?",
                                                .buttons = {"Stáhnout", "Později"},
                                                .defaultButton = "Stáhnout",
                                                .cancelButton = "Později"}));
    };
    std::future<shell::DialogAnswer> answer = answered.get_future();
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
    // Closed without a choice: the cancel button's answer.
    const shell::DialogAnswer closed = answer.get();
    EXPECT_EQ(closed.answer, "Později");
    EXPECT_EQ(closed.err, "");
}

TEST(WebViewBackend, ARuntimeThatCannotStartEndsTheRunWithAnError) {
    Counts counts;
    shell::Options options = testOptions(counts);
    shell::win32::WebViewRuntime broken;
    broken.createEnvironment = [](const std::wstring&, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        return done->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    };
    bool hookRan = false;
    options.onStartup = [&](shell::Context*) { hookRan = true; };
    const shell::Error err = shell::win32::runWindow(options, broken);
    EXPECT_EQ(err, "WebView2 nelze spustit (0x80070002)");
    EXPECT_FALSE(hookRan);
}

TEST(WebViewBackend, OriginAndWebAddressChecks) {
    struct Case {
        std::wstring uri;
        bool own, web;
    };
    const std::vector<Case> cases = {
        {L"http://brikolt.localhost/", true, true},
        {L"HTTP://Brikolt.LocalHost/server.js", true, true},
        {L"http://brikolt.localhost", false, true},
        {L"http://brikolt.localhost.example.cz/", false, true},
        {L"http://brikolt.localhost:8080/", false, true},
        {L"https://brikolt.localhost/", false, true},
        {L"https://crm.example.cz/aplikace", false, true},
        {L"file:///C:/x", false, false},
        {L"javascript:alert(1)", false, false},
        {L"mailto:a@b.cz", false, false},
        {L"http:", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shell::win32::isOwnOrigin(c.uri), c.own) << narrow(c.uri);
        EXPECT_EQ(shell::win32::isWebAddress(c.uri), c.web) << narrow(c.uri);
    }
}

}  // namespace
