// The Win32 backend against stand-ins of the web view's COM objects: the
// real window, menu and message loop, the web view played by fakes.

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

namespace {

using namespace std::chrono_literals;
using shell::win32::ComPtr;
using shell::win32::narrow;
using shell::win32::widen;

// The asset service is given this table together with the prefix "pages", so the one entry answers
// both the bare origin and /index.html. Tests compare its body word for word, so a change to the
// markup here has to be repeated in the expected bodies of the asset test.
constexpr shell::EmbeddedFile files[] = {{"pages/index.html", "<!doctype html><p>loader</p>"}};

// The menu callbacks hold a reference to this object and count on whatever thread runs them, while
// a script's thread polls the numbers. That is why the fields are atomic, and why each test
// declares its counts before the options that capture them.
struct Counts {
    std::atomic<int> reload{0}, maximise{0}, about{0};
};

// The common starting point of the window tests. Other tests lean on its details by position: menu
// item 2 is the view submenu with the reload entry first, and item 3 is the help submenu, so
// inserting or reordering entries here breaks them.
shell::Options testOptions(Counts& counts) {
    using shell::ItemType;
    using shell::MenuItem;
    shell::Options options;
    options.title = "Brikolt";
    // Sizes are given for 96 DPI and scaled to the monitor. At 120 DPI, for example, 1320 x 860
    // becomes 1650 x 1075 before it is cut to the work area.
    options.size = {1320, 860};
    options.minSize = {960, 620};
    // The order is red, green, blue, alpha. The web view's colour structure begins with alpha, so
    // the first test expects 255, 251, 252, 254 from these same four numbers.
    options.background = {251, 252, 254, 255};
    options.profile.data = L"C:\\Users\\jana\\AppData\\Roaming\\brikolt.exe";
    options.assets.files = {files, "pages"};
    // Answers for paths outside the embedded files. The path arrives decoded and without its
    // query: a request for /%73erver.js lands in the script branch, since %73 is the letter s, and
    // /server.js?x=1 matches too, with x=1 left in the query field.
    options.assets.handler = [](const shell::Request& request, shell::ResponseWriter& response) {
        if (request.path != "/server.js") {
            response.writeHeader(404);
            response.write("404 page not found\n");
            return;
        }
        response.header().set("Content-Type", "text/javascript; charset=utf-8");
        // Echoes what the handler received so that a test can read it back from the response. A
        // GET with the query x=1 and the probe header set to yes comes out as "GET x=1 yes". The
        // test sends X-Probe and this looks up x-probe, so the lookup has to ignore case.
        response.header().add("X-Seen", request.method + " " + request.query + " " + request.headers.get("x-probe"));
        response.write("window.VE_VAZAZO=\"https://crm.example.cz\";");
    };
    // The submenus are filled in before the menu is put together below, because the entries are
    // copied into the menu's list; anything added to this local afterwards would not show up in
    // the options.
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
    // The two role entries come first in the list but get no place in the Windows menu bar. A
    // position in the bar is therefore not an index in this list: the view menu is item 2 here and
    // position 0 in the bar.
    options.menu = {{MenuItem{.role = shell::role::appMenu}, MenuItem{.role = shell::role::editMenu}, view, help}};
    // Package, name and method joined by dots form the name a page calls, here main.App.ServerURL.
    // The method takes no arguments, and the bindings test relies on that to get the refusal of a
    // call with one.
    options.bind = {{.package = "main", .name = "App", .methods = {{"ServerURL", [] {
                                                                        return std::string("https://crm.example.cz");
                                                                    }}}}};
    return options;
}

// Runs the window with the fakes; `script` runs on a thread of its own
// once the startup hook fires, and the window closes after it.
shell::Error runWith(fakes::Runtime& fake, shell::Options& options,
                     const std::function<void(shell::Context*)>& script) {
    // Replaces any startup hook already set in the options. The script has returned before the
    // close is asked for, and that order lets the tests fill local variables in the script and
    // check them once this function has returned.
    options.onStartup = [&](shell::Context* context) {
        script(context);
        fake.close();
    };
    return shell::win32::runWindow(options, fake.runtime());
}

// Whether `predicate` holds within a bound that only a fault reaches: a
// loaded machine may take seconds for what a quiet one does at once.
template <typename Predicate>
bool eventually(Predicate predicate) {
    // The steady clock keeps the bound right even when the system time is changed during the run.
    // The predicate is called again and again, so it has to bear repetition; some callers use it
    // to assign the window they were waiting for.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < until) {
        if (predicate()) return true;
        std::this_thread::sleep_for(10ms);
    }
    // One last look after the deadline. The condition may have come true during the final 10 ms
    // sleep, and without this check that would count as a timeout.
    return predicate();
}

// The link question names the address and the application in its title.
constexpr const wchar_t* linkQuestionStart = L"Otevřít odkaz „";

// A title longer than 255 characters is cut by the buffer, which does no harm because only its
// beginning is compared. Hidden windows are left out, so a dialog that is still being set up does
// not count as open.
bool isLinkQuestion(HWND window) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    return IsWindowVisible(window) && std::wstring_view(title).starts_with(linkQuestionStart);
}

// The visible link questions now open.
std::vector<HWND> linkQuestions() {
    // EnumWindows calls back before it returns, so passing the address of this local is sound. The
    // callback has to be a lambda without captures to convert to a plain function pointer, hence
    // the vector travels in the LPARAM. Returning TRUE keeps the enumeration going past the first
    // match.
    std::vector<HWND> found;
    EnumWindows(
        [](HWND w, LPARAM out) {
            if (isLinkQuestion(w)) reinterpret_cast<std::vector<HWND>*>(out)->push_back(w);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Null means that no link question is open, so a caller can poll this until a question appears.
HWND linkQuestion() {
    const std::vector<HWND> found = linkQuestions();
    return found.empty() ? nullptr : found.front();
}

// The text comes back as stored in the menu, with the ampersand before the access key and the
// shortcut behind a tab. The position counts from 0 and the text is cut at 127 characters.
std::wstring menuText(HMENU menu, int position) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return text;
}

// Follows the start-up order: the web view is set up, the loader page is asked for, the startup
// hook runs, and the window stays hidden until the first navigation is played. Everything checked
// after the run is state that the fake kept from it.
TEST(WebViewBackend, SetsUpTheWebViewAndShowsTheWindowOnTheFirstNavigation) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    // Both flags start as the opposite of what is expected. If the script did not get to run, the
    // checks would fail rather than pass on untouched defaults. The other tests choose their
    // initial values in the same way.
    bool hiddenAtStart = false, shownAfter = false;
    std::vector<std::wstring> navigationsAtHook;
    const shell::Error err = runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            navigationsAtHook = fake.view().navigations;
            hiddenAtStart = !IsWindowVisible(fake.window());
            // The shell's request for the first page is only recorded in the navigations list.
            // Playing it here raises the events of a real load, and the window has to be visible
            // by the time this call returns.
            fake.view().navigate(fake.view().navigations.front());
            shownAfter = IsWindowVisible(fake.window());
        });
    });
    // A failed start leaves nothing of the web view to look at, so the test stops here before it
    // reads the fake's state.
    ASSERT_EQ(err, "");

    // The loader page is on its way before the program's hook runs.
    EXPECT_EQ(navigationsAtHook, std::vector<std::wstring>{L"http://brikolt.localhost/"});
    EXPECT_TRUE(hiddenAtStart);
    EXPECT_TRUE(shownAfter);

    // Every setting the shell touched has to be switched off. The values are kept by name, so a
    // failure prints the setting that was left on.
    for (const auto& [name, value] : fake.view().settings->values) EXPECT_FALSE(value) << name;
    ASSERT_EQ(fake.view().filters.size(), 1u);
    EXPECT_EQ(fake.view().filters[0].uri, L"http://brikolt.localhost/*");
    EXPECT_EQ(fake.view().filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    EXPECT_EQ(fake.view().filters[0].sources, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    // The first page starts once the bindings' script is sure to run in it.
    ASSERT_FALSE(fake.view().scriptsAtNavigation.empty());
    EXPECT_EQ(fake.view().scriptsAtNavigation.front(), 1u);
    const COREWEBVIEW2_COLOR background = fake.controller().background;
    EXPECT_EQ((std::vector<int>{background.A, background.R, background.G, background.B}),
              (std::vector<int>{255, 251, 252, 254}));
    EXPECT_TRUE(fake.controller().visible);
    // The window's size reached the controller: a web view left with its empty default bounds
    // would be running but show nothing.
    EXPECT_GT(fake.controller().bounds.right, 0);
    EXPECT_TRUE(fake.controller().closed);

    // The profile folder is the program's decision, taken as given.
    EXPECT_EQ(fake.profile, L"C:\\Users\\jana\\AppData\\Roaming\\brikolt.exe");

    // The bindings' script guards itself to our origin.
    ASSERT_EQ(fake.view().scripts.size(), 1u);
    EXPECT_NE(fake.view().scripts[0].find(L"location.origin !== \"http://brikolt.localhost\""), std::wstring::npos);
}

// Measures the real window on whatever monitor the test machine has and computes the expected
// frame from that monitor's DPI and work area. The fixed examples of the same arithmetic are in
// WindowPlacementFitsTheWorkArea.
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
            // Sending the message directly asks the window procedure for its limits as the system
            // does before a resize, without having to drag a border.
            SendMessageW(fake.window(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
            minimum = limits.ptMinTrackSize;
        });
    });
    // The DPI is still 0 if the script was not run, and all the sums below would then compare
    // zeros with zeros.
    ASSERT_GT(dpi, 0u);
    // Frame and menu bar included, never larger than the work area.
    const int width = std::min(MulDiv(1320, static_cast<int>(dpi), 96), static_cast<int>(work.right - work.left));
    const int height = std::min(MulDiv(860, static_cast<int>(dpi), 96), static_cast<int>(work.bottom - work.top));
    EXPECT_EQ(frame.right - frame.left, width);
    EXPECT_EQ(frame.bottom - frame.top, height);
    // Centred, starting from the work area's own corner, which is not 0,0 when a taskbar sits at
    // the left or the top. On a work area 1920 wide at 96 DPI the left edge is 300 in, half of the
    // 600 left over.
    EXPECT_EQ(frame.left, work.left + std::max(0L, (work.right - work.left - width) / 2));
    EXPECT_EQ(frame.top, work.top + std::max(0L, (work.bottom - work.top - height) / 2));
    // The minimum is expected uncut, so this needs a monitor whose work area holds 960 x 620 after
    // scaling. On a smaller one minimumInWorkArea lowers the minimum to the work area.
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
    // The rows vary the address and leave the answer alone: a fragment is dropped, an escaped
    // letter is decoded, dot segments are resolved without climbing above the root, and an unknown
    // path gets the handler's 404. The last host merely begins with ours and has to stay
    // untouched.
    const std::vector<Case> cases = {
        {L"http://brikolt.localhost/", 200, "<!doctype html><p>loader</p>", L"Content-Type: text/html; charset=utf-8"},
        {L"http://brikolt.localhost/index.html#top", 200, "<!doctype html><p>loader</p>", L"Content-Type: text/html"},
        {L"http://brikolt.localhost/server.js?x=1", 200, "window.VE_VAZAZO=\"https://crm.example.cz\";",
         L"X-Seen: GET x=1 yes"},
        {L"http://brikolt.localhost/%73erver.js", 200, "window.VE_VAZAZO=\"https://crm.example.cz\";",
         L"Content-Type: text/javascript"},
        {L"http://brikolt.localhost/../a/../index.html", 200, "<!doctype html><p>loader</p>", L""},
        {L"http://brikolt.localhost/nothing", 404, "404 page not found\n", L""},
        // Not ours: the filter lets it pass to the network (-1: not raised).
        {L"http://brikolt.localhost.example.cz/", -1, "", L""},
    };
    std::vector<std::tuple<int, std::string, std::wstring>> seen;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            for (const Case& c : cases) {
                // Each request carries the probe header, though only the script's handler echoes
                // it. The response is read straight after the call, so the answer must already be
                // set when the request handler returns.
                const auto args =
                    fake.view().request(c.uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, {{L"X-Probe", L"yes"}});
                const fakes::ResourceResponse* response = args->response();
                if (!response) {
                    seen.emplace_back(-1, "", L"");
                    continue;
                }
                seen.emplace_back(response->status, response->body, response->headers);
            }
        });
    });
    // Guards the index into both lists below. It also catches a script that stopped early, which
    // would otherwise leave fewer results to compare and hide the missing ones.
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(narrow(cases[i].uri));
        EXPECT_EQ(std::get<0>(seen[i]), cases[i].status);
        EXPECT_EQ(std::get<1>(seen[i]), cases[i].body);
        // Rows that expect no particular header hold an empty string, which is found at position 0
        // of any text, so this check passes for them, including the row without a response.
        EXPECT_NE(std::get<2>(seen[i]).find(cases[i].headers), std::wstring::npos) << narrow(std::get<2>(seen[i]));
        // No carriage return may remain in the header block handed to the web view.
        EXPECT_EQ(std::get<2>(seen[i]).find(L'\r'), std::wstring::npos);
    }
}

// The same call is sent with different senders, and the replies posted back are collected each
// time. An answer needs both the sender of the message and the page now shown to be of our origin;
// a message that fails either test gets no reply, not even an error.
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
            withArgs =
                view.message(L"http://brikolt.localhost/", LR"({"id":8,"name":"main.App.ServerURL","args":[1]})");
            foreign = view.message(L"https://crm.example.cz/prihlaseni", call);
            lookalike = view.message(L"http://brikolt.localhost.example.cz/", call);
            // The page went while the call was under way: no answer to the new one.
            view.source = L"https://crm.example.cz/prihlaseni";
            // The message still names our origin as its sender, but the view has moved on to the
            // service's page. Whatever was posted now would be delivered to that page, so silence
            // is the right result.
            afterLeaving = view.message(L"http://brikolt.localhost/", call);
        });
    });
    ASSERT_EQ(own.size(), 1u);
    // Replies are compared as whole strings, so the order of the keys counts too: alphabetical,
    // with id before value in a result and error before id in a refusal.
    EXPECT_EQ(narrow(own[0]), R"({"id":7,"value":"https://crm.example.cz"})");
    ASSERT_EQ(withArgs.size(), 1u);
    EXPECT_EQ(narrow(withArgs[0]), R"({"error":"main.App.ServerURL takes no arguments","id":8})");
    EXPECT_TRUE(foreign.empty());
    EXPECT_TRUE(lookalike.empty());
    EXPECT_TRUE(afterLeaving.empty());
}

// Once the service's page is on top, our origin has to be closed to it in three ways: as a
// top-level navigation, as a frame and as a plain request. The steps depend on their order,
// because our own page must be left before the refusals can be seen.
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
            // The refused navigation left the service's page in place, so this request comes from
            // there. The same address gives 200 while our own page is shown, as the asset test has
            // it.
            scriptStatus = view.request(L"http://brikolt.localhost/server.js")->response()->status;
        });
        // Reload keeps working on the service's page.
        shell::reload(context);
        // The reload was asked for on the script's thread and is carried out on the window's.
        // Reading the count by a later turn on the window's thread puts the reading behind the
        // reload.
        fake.onWindowThread([&] { reloads = fake.view().reloads; });
    });
    EXPECT_TRUE(toService);
    EXPECT_FALSE(backToOurs);
    EXPECT_FALSE(frameOfOurs);
    EXPECT_EQ(scriptStatus, 403);
    EXPECT_EQ(reloads, 1);
}

// Two rules about what a page may set going: an address that is neither http nor https opens no
// window, and a download whose name is taken moves to the next free number, so existing files keep
// their contents.
TEST(WebViewBackend, NewWindowsStayOutOfTheViewAndDownloadsNeverOverwrite) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "brikolt-download-test";
    // Files left behind by an interrupted run would shift the numbering expected below, so the
    // folder is emptied before it is made.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    // Both the plain name and its first numbered variant are taken. The search for a free name
    // therefore has to go past (1) and end at (2); with only the first file present a fixed suffix
    // would pass as well.
    std::ofstream(folder / L"faktura.pdf") << "old";
    std::ofstream(folder / L"faktura (1).pdf") << "old";
    BOOL handled = FALSE;
    std::wstring taken, fresh;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            // The fake's calls happen in one turn on the window's thread: one refused window, one
            // download, a key press, and another download. The key has to stay between the two
            // downloads, for without a new user action the second would bring up a question that
            // nobody here answers.
            view.navigate(view.navigations.front());
            // Not http(s): kept out of the view and not handed to the system either.
            handled = view.openWindow(L"file:///C:/windows/system32/calc.exe");
            taken = view.download((folder / L"faktura.pdf").wstring());
            // Another action of the user's: the page's second download asks nothing.
            fake.controller().press(VK_DOWN, false);
            fresh = view.download((folder / L"nová.pdf").wstring());
        });
    });
    EXPECT_TRUE(handled);
    EXPECT_EQ(taken, (folder / L"faktura (2).pdf").wstring());
    EXPECT_EQ(fresh, (folder / L"nová.pdf").wstring());
    std::filesystem::remove_all(folder);
}

// Reads the menu bar as Windows holds it, then reaches the same actions by two ways: shortcuts
// pressed while the page has the focus, and a menu command as the system sends it.
TEST(WebViewBackend, MenuBarAndShortcutsReachTheActions) {
    Counts counts;
    shell::Options options = testOptions(counts);
    // A letter another entry took, and a mark in the label itself.
    options.menu.items[3].submenu.push_back(shell::MenuItem{.label = "Obchodní podmínky & ochrana údajů"});
    fakes::Runtime fake;
    std::vector<std::wstring> top, view, helpItems;
    // The last flag tells whether the shell keeps the key from the page. A chord that only
    // resembles a shortcut has to be left to the page.
    struct Press {
        UINT key;
        bool ctrl, shift, alt;
        bool taken;
    };
    // Only the exact chords are taken. Ctrl+Shift+F and Ctrl+Alt+R have a modifier too many, the
    // second being what AltGr+R sends, and R alone is ordinary typing.
    const std::vector<Press> presses = {
        {'R', true, false, false, true}, {'F', true, false, false, true},   {'F', true, true, false, false},
        {'R', true, false, true, false}, {'R', false, false, false, false},
    };
    std::vector<bool> taken;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            const HMENU bar = GetMenu(fake.window());
            // The bar holds two menus although the options list four entries, so position 0 is the
            // view menu and position 1 is help.
            for (int i = 0; i < GetMenuItemCount(bar); ++i) top.push_back(menuText(bar, i));
            const HMENU first = GetSubMenu(bar, 0);
            for (int i = 0; i < GetMenuItemCount(first); ++i) view.push_back(menuText(first, i));
            const HMENU second = GetSubMenu(bar, 1);
            for (int i = 0; i < GetMenuItemCount(second); ++i) helpItems.push_back(menuText(second, i));
            for (const Press& p : presses) taken.push_back(fake.controller().press(p.key, p.ctrl, p.shift, p.alt));
        });
        // The press returns whether the key was taken, while the click may run later. Waiting for
        // both counts here keeps the shortcuts apart from the menu command that follows.
        eventually([&] { return counts.reload == 1 && counts.maximise == 1; });
        // Picking an entry fires the same action.
        fake.onWindowThread([&] {
            const HMENU help = GetSubMenu(GetMenu(fake.window()), 1);
            // The command is what Windows sends when an entry is picked: its identifier in the low
            // word and 0 in the high word. The identifier is asked of the menu, so the test does
            // not depend on how the shell numbers its entries.
            SendMessageW(fake.window(), WM_COMMAND, MAKEWPARAM(GetMenuItemID(help, 0), 0), 0);
        });
    });
    // Each entry with an access key of its own among its menu's, the labels
    // as they were; the shortcut stays after the tab.
    EXPECT_EQ(top, (std::vector<std::wstring>{L"&Zobrazení", L"&Nápověda"}));
    // The full-screen shortcut names both cmdorctrl and ctrl. On Windows they are the same key, so
    // the label has to show Ctrl once.
    EXPECT_EQ(view, (std::vector<std::wstring>{L"&Načíst znovu\tCtrl+R", L"&Celá obrazovka\tCtrl+F"}));
    // The letter O already belongs to the first entry, so the second entry's access key moves on
    // to its next letter, b. The ampersand that is part of the label is doubled, which is how a
    // Windows menu shows a single one instead of taking it for a mark.
    EXPECT_EQ(helpItems, (std::vector<std::wstring>{L"&O aplikaci", L"O&bchodní podmínky && ochrana údajů"}));
    ASSERT_EQ(taken.size(), presses.size());
    for (std::size_t i = 0; i < presses.size(); ++i) EXPECT_EQ(taken[i], presses[i].taken) << i;
    EXPECT_EQ(counts.reload, 1);
    EXPECT_EQ(counts.maximise, 1);
    EXPECT_EQ(counts.about, 1);
}

// The hook's thread calls the shell's operations directly, and each result is then read by a turn
// on the window's thread, behind the operation just asked for. Maximising does nothing until the
// first page has loaded, and after that each call flips the state.
TEST(WebViewBackend, OperationsFromOtherThreadsRunOnTheWindowsThread) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool zoomedBeforeLoad = true, zoomed = false, restored = true;
    // Kept past the end of the run on purpose. A call through the context after the window has
    // gone must come back with an error instead of waiting for an answer that nobody can give.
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

// The hook's thread is held inside messageDialog while another thread closes the window. The
// question must then return the cancel button's label without an error, so that a caller handles
// it like an ordinary refusal.
TEST(WebViewBackend, AnOpenDialogClosesWithTheWindow) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    std::promise<shell::DialogAnswer> answered;
    options.onStartup = [&](shell::Context* context) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        // The window closes while the question waits for its answer.
        std::thread([&fake] {
            // Time for the dialog to open, so that the close meets a question already on screen.
            // The thread can be detached because the run ends only after the close it makes, and
            // the fake lives longer than the run.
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
    // The future is taken before the run starts, while this thread is the only one using the
    // promise. The value is set later on the hook's thread.
    std::future<shell::DialogAnswer> answer = answered.get_future();
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    // The hook's thread may still be returning from the dialog when runWindow has ended, so the
    // answer gets a bounded wait instead of being read at once.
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
    broken.createEnvironment = [](const std::wstring&,
                                  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
        // The failure is reported from inside the creation call itself, before it has returned.
        // The shell must therefore be ready for the completion handler to run that early.
        return done->Invoke(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr);
    };
    bool hookRan = false;
    options.onStartup = [&](shell::Context*) { hookRan = true; };
    const shell::Error err = shell::win32::runWindow(options, broken);
    // The number is the HRESULT in hexadecimal: ERROR_FILE_NOT_FOUND is 2, and wrapped as a Win32
    // error it becomes 0x80070002. The startup hook must not run, as there is no page for it to
    // work with.
    EXPECT_EQ(err, "WebView2 nelze spustit (0x80070002)");
    EXPECT_FALSE(hookRan);
}

// What the window's loop was asked to do with the keyboard menu; the hook
// records it and keeps the modal menu from opening under the test.
std::vector<std::pair<WPARAM, LPARAM>>& keyMenuRequests() {
    // A hook procedure gets no pointer of its own from its installer, so the list lives in a
    // function both sides can reach. It is filled on the window's thread and outlives each window,
    // which is why every case clears it before it starts.
    static std::vector<std::pair<WPARAM, LPARAM>> requests;
    return requests;
}

LRESULT CALLBACK recordKeyMenu(int code, WPARAM wParam, LPARAM lParam) {
    auto* message = reinterpret_cast<MSG*>(lParam);
    // Only messages being removed from the queue are looked at: one that is merely peeked at
    // passes through the hook as well and would be counted twice. The system uses the low four
    // bits of a system command for itself, so they are masked off before the comparison.
    if (code == HC_ACTION && wParam == PM_REMOVE && message->message == WM_SYSCOMMAND &&
        (message->wParam & 0xFFF0) == SC_KEYMENU) {
        keyMenuRequests().emplace_back(message->wParam & 0xFFF0, message->lParam);
        // The message is changed in place after it has been recorded, so the loop dispatches an
        // empty one. Were the command to go through, the menu's own modal loop would hold up the
        // window's thread and with it the rest of the case.
        message->message = WM_NULL;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Each row presses one key in a window of its own and compares everything the key could have set
// off: the menu clicks, steps in the history, requests for the keyboard menu, and where the focus
// ends up.
TEST(WebViewBackend, KeysWhileThePageHasTheFocus) {
    struct Case {
        const char* name;
        UINT key;
        bool ctrl, alt;
        // The number of further key-down events after the first, as a key held down sends them.
        // With 8 repeats the shell sees 9 downs and must act on one of them.
        int repeats;
        int reloads, maximises, backs, forwards;
        std::vector<std::pair<WPARAM, LPARAM>> menu;
    };
    // A menu request carries what would be typed into it: 0 for the bar itself, a space for the
    // window's own menu, and the lower-case letter for an access key. AltGr+N asks for nothing,
    // although N is an access key, since Ctrl is down as well.
    const std::vector<Case> cases = {
        // Held shortcuts act once per press.
        {"held Ctrl+R", 'R', true, false, 8, 1, 0, 0, 0, {}},
        {"held Ctrl+F", 'F', true, false, 8, 0, 1, 0, 0, {}},
        {"F10", VK_F10, false, false, 0, 0, 0, 0, 0, {{SC_KEYMENU, 0}}},
        {"Alt alone", VK_MENU, false, false, 0, 0, 0, 0, 0, {{SC_KEYMENU, 0}}},
        {"held Alt", VK_MENU, false, false, 5, 0, 0, 0, 0, {{SC_KEYMENU, 0}}},
        {"Alt+Space", VK_SPACE, false, true, 0, 0, 0, 0, 0, {{SC_KEYMENU, VK_SPACE}}},
        {"Alt+Left", VK_LEFT, false, true, 3, 0, 0, 1, 0, {}},
        {"Alt+Right", VK_RIGHT, false, true, 0, 0, 0, 0, 1, {}},
        {"Back key", VK_BROWSER_BACK, false, false, 0, 0, 0, 1, 0, {}},
        {"Forward key", VK_BROWSER_FORWARD, false, false, 0, 0, 0, 0, 1, {}},
        // Alt and a menu's access key open that menu.
        {"Alt+Z", 'Z', false, true, 0, 0, 0, 0, 0, {{SC_KEYMENU, 'z'}}},
        {"Alt+N", 'N', false, true, 0, 0, 0, 0, 0, {{SC_KEYMENU, 'n'}}},
        // Alt with another key is that chord, not the menu; AltGr (Ctrl+Alt)
        // types a character.
        {"Alt+X", 'X', false, true, 0, 0, 0, 0, 0, {}},
        {"AltGr+N", 'N', true, true, 0, 0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        keyMenuRequests().clear();
        HWND focusBefore = nullptr, browserWindow = nullptr, focusAfter = nullptr;
        int backs = 0, forwards = 0;
        std::vector<BOOL> downsHandled;
        runWith(fake, options, [&](shell::Context*) {
            HHOOK hook = nullptr;
            fake.onWindowThread([&] {
                // Limited to the window's thread, so it sees that loop's messages only. It is
                // removed again inside the script, before the window closes, and no later case
                // runs with two hooks recording.
                hook = SetWindowsHookExW(WH_GETMESSAGE, recordKeyMenu, nullptr, GetCurrentThreadId());
                fake.view().navigate(fake.view().navigations.front());
                focusBefore = GetFocus();
                browserWindow = fake.controller().browser->handle();
                fake.controller().press(c.key, c.ctrl, false, c.alt, c.repeats);
            });
            // What the keys set going is queued; two rounds of the queue behind it see it done.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            // Waits for the clicks the row expects. Rows that expect none pass this at once, so
            // for them the two turns of the queue above are what gives an unwanted action the time
            // to show itself.
            eventually([&] { return counts.reload + counts.maximise >= c.reloads + c.maximises; });
            fake.onWindowThread([&] {
                focusAfter = GetFocus();
                backs = fake.view().backs;
                forwards = fake.view().forwards;
                downsHandled = fake.controller().downsHandled;
                UnhookWindowsHookEx(hook);
            });
        });
        // The page had the focus, inside the runtime's own window.
        EXPECT_EQ(focusBefore, browserWindow);
        // The keyboard menu takes the focus into the window, where its loop gets the keys.
        EXPECT_EQ(focusAfter, c.menu.empty() ? browserWindow : fake.window());
        EXPECT_EQ(counts.reload, c.reloads);
        EXPECT_EQ(counts.maximise, c.maximises);
        EXPECT_EQ(backs, c.backs);
        EXPECT_EQ(forwards, c.forwards);
        EXPECT_EQ(keyMenuRequests(), c.menu);
        // A shortcut's repeats are kept from the page too, each of them.
        const bool shortcut = c.reloads + c.maximises + c.backs + c.forwards > 0;
        if (shortcut) {
            // One entry for each key-down: the first plus the repeats, so 9 for the held Ctrl+R
            // and 4 for Alt+Left. Had a single repeat reached the page, the page would have acted
            // on a shortcut that was the shell's.
            EXPECT_EQ(downsHandled, std::vector<BOOL>(static_cast<std::size_t>(c.repeats) + 1, TRUE));
        }
    }
}

// The close arrives while the environment or the controller is still being made. It must end the
// run as an ordinary close would: no error text, no startup hook, and no page asked for.
TEST(WebViewBackend, ClosingWhileTheWebViewIsCreatedIsTheUsersClose) {
    for (const bool duringController : {false, true}) {
        SCOPED_TRACE(duringController ? "controller" : "environment");
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        bool hookRan = false;
        options.onStartup = [&](shell::Context*) { hookRan = true; };
        // The window is found by its class name, as the hook that would hand over a context has
        // not run yet. Posting instead of sending lets the creation call in progress return before
        // the close is handled.
        const auto closeNow = [] { PostMessageW(FindWindowW(L"BrikoltShellWindow", nullptr), WM_CLOSE, 0, 0); };
        if (duringController) {
            fake.environment->onCreateController = closeNow;
        } else {
            fake.onCreateEnvironment = closeNow;
        }
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        EXPECT_FALSE(hookRan);
        EXPECT_TRUE(fake.view().navigations.empty());
    }
}

// Checks the fake itself after the run, so that the other tests can trust what it refuses. It
// keeps its view and controller when the window has gone, which is also why tests may read them
// after runWindow has returned.
TEST(WebViewBackend, AClosedWebViewRaisesNothingAndRefusesCalls) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
    });
    ASSERT_TRUE(fake.controller().closed);
    EXPECT_FALSE(fake.view().navigate(L"https://crm.example.cz/"));
    EXPECT_EQ(fake.view().Reload(), HRESULT_FROM_WIN32(ERROR_INVALID_STATE));
    EXPECT_EQ(fake.view().request(L"http://brikolt.localhost/")->response(), nullptr);
}

TEST(WebViewBackend, NoRequestForOurOriginReachesTheNetwork) {
    using fakes::Source;
    // The places a request can come from. A filter that covered the main document alone would let
    // the requests of foreign frames and of workers go out to the network, even though the address
    // is ours.
    const std::vector<std::pair<const char*, Source>> sources = {
        {"main frame", Source::mainFrame},
        {"same-origin frame", Source::sameOriginFrame},
        {"cross-origin frame", Source::crossOriginFrame},
        {"shared worker", Source::sharedWorker},
        {"service worker", Source::serviceWorker},
    };
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    std::vector<int> statuses;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            view.navigate(L"https://crm.example.cz/prihlaseni");
            for (const auto& [name, from] : sources) {
                const auto args = view.request(L"http://brikolt.localhost/server.js",
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, {}, L"GET", from);
                // -1 marks a request that got no response from the shell and would have gone on to
                // the network. It can be mistaken for no real status, so a row that slips through
                // fails visibly against 403.
                statuses.push_back(args->response() ? args->response()->status : -1);
            }
        });
    });
    ASSERT_EQ(statuses.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(statuses[i], 403) << sources[i].first;
    // The second half of the proof: the refusal was given in place of a network request and not in
    // addition to one.
    EXPECT_TRUE(fake.view().network.empty());
}

// The oldest runtime the program accepts knows none of the newer interfaces:
// the window still opens, with the older filter and what else it has.
TEST(WebViewBackend, TheOldestAcceptedRuntimeDegradesQuietly) {
    Counts counts;
    shell::Options options = testOptions(counts);
    // This profile stands for a runtime with fewer interfaces. The same steps as elsewhere have to
    // work on it: the window shows, our origin answers, and a download keeps its path when nothing
    // occupies it.
    fakes::Runtime fake(fakes::Profile::runtime122);
    bool shown = false;
    int ownStatus = 0;
    std::wstring download;
    const shell::Error err = runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            shown = IsWindowVisible(fake.window());
            ownStatus = view.request(L"http://brikolt.localhost/")->response()->status;
            download = view.download(L"C:\\nikde\\soubor.pdf");
        });
    });
    EXPECT_EQ(err, "");
    EXPECT_TRUE(shown);
    EXPECT_EQ(ownStatus, 200);
    // Frames of other origins and workers are covered from this runtime on.
    ASSERT_EQ(fake.view().filters.size(), 1u);
    // The wide filter is still expected here, so requests from foreign frames and workers are
    // covered on this runtime as well.
    EXPECT_EQ(fake.view().filters[0].sources, COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL);
    EXPECT_EQ(download, L"C:\\nikde\\soubor.pdf");
}

// The window becomes visible on the first navigation, whatever its outcome. If it waited for a
// page that loads well, a broken loader would leave a running program with nothing on screen.
TEST(WebViewBackend, AFailedFirstPageStillShowsTheWindow) {
    Counts counts;
    shell::Options options = testOptions(counts);
    // No loader page: the first page is answered 404.
    options.assets.files = {};
    fakes::Runtime fake;
    bool shown = false;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            shown = IsWindowVisible(fake.window());
        });
    });
    EXPECT_TRUE(shown);
}

// Runs the window with the fakes and the test's retry signals.
shell::Error runWithSignals(fakes::Runtime& fake, fakes::RetrySignals& signals, shell::Options& options,
                            const std::function<void()>& script) {
    // The script takes no context, as the retry tests work on the fake alone. The script's own
    // early returns still lead to the close below, so a test that gives up halfway ends with
    // failed checks and not with a hanging window.
    options.onStartup = [&](shell::Context*) {
        script();
        fake.close();
    };
    // The system's real desktop is passed only because the signals come after it in the parameter
    // list. The signals take the place of the timer and the network notifications, which lets a
    // test fire them without waiting.
    return shell::win32::runWindow(options, fake.runtime(), shell::win32::systemDesktop(), signals.signals());
}

// Waits for `predicate`, read on the window's thread.
bool eventuallyOnWindow(fakes::Runtime& fake, const std::function<bool()>& predicate) {
    // Each round hops to the window's thread and carries the result back through a local, so the
    // predicate can read the fake's fields without a race. Call it from the script's thread, which
    // is free to sleep between the rounds.
    return eventually([&] {
        bool met = false;
        fake.onWindowThread([&] { met = predicate(); });
        return met;
    });
}

// Compared with the markup of the page, not with its visible text, so the element around the
// address is part of the expected string.
constexpr std::string_view offlineText = "Nepodařilo se připojit k serveru <b id=\"srv\">https://crm.example.cz</b>";
constexpr std::string_view insecureText = "není bezpečné";

// All the rows run in one window, one after another. Each starts from a page that loads, fails in
// its own way, and then records what the shell did about it: whether it navigated, what page is
// shown, which filters remain, and whether a retry is due.
TEST(WebViewBackend, AServicePageThatCannotBeLoadedShowsOurNotice) {
    enum class Shown { offline, insecure, nothing };
    struct Case {
        const char* name;
        std::wstring uri;
        COREWEBVIEW2_WEB_ERROR_STATUS status;
        // What the user should see: a notice that offers to try again, a notice that does not, or
        // no notice of ours at all. The last also covers failures that are no fault of the
        // connection.
        Shown shown;
        std::wstring from = L"https://crm.example.cz/prehled";
        // refused: by the shell, before the network; nothing: no content at all (204, window.stop())
        enum { loads, refused, downloads, nothing } how = loads;
    };
    // The address is chosen to be awkward. The ampersand has to be escaped in the notice's link,
    // the star is a wildcard in the web view's request filters, and the fragment has to survive
    // into both the link and the address shown.
    const std::wstring failed = L"https://crm.example.cz/objednavky?id=7&x=*#radek";
    // Our own pages first: a page of the service cannot go there.
    const std::vector<Case> cases = {
        {"our own page", L"http://brikolt.localhost/nic", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, Shown::nothing,
         L"http://brikolt.localhost/"},
        {"cannot connect", failed, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, Shown::offline},
        {"name not resolved", failed, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, Shown::offline},
        {"timeout", failed, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, Shown::offline},
        {"connection reset", failed, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, Shown::offline},
        {"certificate", failed, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID, Shown::insecure},
        {"expired certificate", failed, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_EXPIRED, Shown::insecure},
        {"cancelled", failed, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, Shown::nothing},
        {"bad answer", failed, COREWEBVIEW2_WEB_ERROR_STATUS_ERROR_HTTP_INVALID_SERVER_RESPONSE, Shown::nothing},
        {"refused by the shell", L"http://brikolt.localhost/", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT,
         Shown::nothing, L"https://crm.example.cz/prehled", Case::refused},
        {"a download", L"https://crm.example.cz/export.csv", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
         Shown::nothing, L"https://crm.example.cz/prehled", Case::downloads},
        {"no content", L"https://crm.example.cz/ulozit", COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED,
         Shown::nothing, L"https://crm.example.cz/prehled", Case::nothing},
        {"stopped while unreachable", failed, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, Shown::nothing,
         L"https://crm.example.cz/prehled", Case::nothing},
        // The runtime's own page says what went wrong; it is no sign of being offline.
        {"aborted, the runtime's page", failed, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED, Shown::nothing},
    };
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    fakes::RetrySignals signals;
    struct Seen {
        // Only the shell's own requests are in the fake's list; the loads that the test plays do
        // not add to it. The difference before and after the failure is thus exactly what the
        // shell asked for.
        std::size_t navigations = 0;  // by the shell, after the failure
        std::wstring to, source;
        std::string page;
        std::size_t filters = 0;
        bool armed = false;
    };
    std::vector<Seen> seen;
    const shell::Error err = runWithSignals(fake, signals, options, [&] {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        for (const Case& c : cases) {
            Seen now;
            std::size_t before = 0;
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(c.from);
                // Taken after the starting page has loaded and before the failing load, so nothing
                // left from the previous row enters the difference.
                before = view.navigations.size();
                if (c.how == Case::downloads)
                    view.navigateToDownload(c.uri, L"C:\\Users\\jana\\Downloads\\export.csv");
                else if (c.how == Case::nothing)
                    view.navigateToNothing(c.uri, c.status);
                else
                    view.navigate(c.uri, false, c.status);
                now.navigations = view.navigations.size() - before;
                if (now.navigations) now.to = view.navigations.back();
            });
            // The notice comes once the page it replaces has let go.
            if (c.shown != Shown::nothing) eventuallyOnWindow(fake, [&] { return !fake.view().page.empty(); });
            fake.onWindowThread([&] {
                now.source = fake.view().source;
                now.page = fake.view().page;
                now.filters = fake.view().filters.size();
            });
            // A retry is armed only while the offline notice is up. Each row also proves that the
            // one before left none behind, since its starting page has loaded in between.
            now.armed = signals.armed();
            seen.push_back(now);
        }
    });
    ASSERT_EQ(err, "");
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Seen& s = seen[i];
        SCOPED_TRACE(c.name);
        // The failed address is the one shown, and the only filter left is our origin's.
        EXPECT_EQ(s.source, c.how == Case::loads ? c.uri : c.from);
        EXPECT_EQ(s.filters, 1u);
        if (c.shown == Shown::nothing) {
            EXPECT_EQ(s.navigations, 0u);
            EXPECT_EQ(s.page.find("Brikolt"), std::string::npos) << s.page;
            EXPECT_FALSE(s.armed);
            continue;
        }
        // The notice is shown by navigating to the failed address once more and answering that
        // request from the shell. That is why the target equals the failed address and why one
        // further filter exists for a moment, gone again by the time it is counted.
        EXPECT_EQ(s.navigations, 1u);
        EXPECT_EQ(s.to, c.uri);
        EXPECT_NE(s.page.find("Brikolt"), std::string::npos);
        EXPECT_EQ(s.page.find("<script"), std::string::npos);
        if (c.shown == Shown::offline) {
            EXPECT_NE(s.page.find(offlineText), std::string::npos) << s.page;
            // The link repeats the whole failed address. Its ampersand appears as the entity, as
            // HTML requires inside an attribute, while the star and the fragment stay as they
            // were.
            EXPECT_NE(s.page.find("href=\"https://crm.example.cz/objednavky?id=7&amp;x=*#radek\">Zkusit znovu</a>"),
                      std::string::npos)
                << s.page;
            EXPECT_TRUE(s.armed);
        } else {
            EXPECT_NE(s.page.find(insecureText), std::string::npos) << s.page;
            // A bad certificate does not go away by asking again, so this notice has neither the
            // retry link nor a timer.
            EXPECT_EQ(s.page.find("Zkusit znovu"), std::string::npos);
            EXPECT_FALSE(s.armed);
        }
    }
}

// The insecure notice leads back a step to the page before, when that is a
// page of the network: back on our own the service would be asked again.
TEST(WebViewBackend, TheInsecureNoticeLeadsBackToThePageBefore) {
    // The failing page and the page before it belong to the same service, so the link back can be
    // judged by its path alone.
    const std::wstring failed = L"https://crm.example.cz/objednavky", before = L"https://crm.example.cz/prehled";
    struct Case {
        const char* name;
        std::vector<std::wstring> pages;  // loaded after our first page, in order
        std::wstring back;                // where "Zpět" leads; empty: no "Zpět"
        bool canGoBack = true;            // the runtime's history has an entry before the notice
    };
    // In the second row the failed address had loaded before and was on screen when it failed. The
    // way back must skip it and lead to the page before, otherwise the link would point at the
    // very page that cannot be shown.
    const std::vector<Case> cases = {
        {"after a page of the service", {before}, before},
        {"the page on screen loaded again", {before, failed}, before},
        {"after our own page", {}, L""},
        {"with no entry before it in the history", {before}, before, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        fakes::RetrySignals signals;
        std::string page;
        bool linkWent = true;
        int backs = -1;
        std::size_t navigations = 0;
        const shell::Error err = runWithSignals(fake, signals, options, [&] {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                // Set before any page loads, so the shell finds the same answer whenever it looks
                // at the history. It is independent of the pages the fake has been given, which is
                // how the last row can have a page before the notice and yet no step to take.
                view.canGoBack = c.canGoBack;
                view.navigate(view.navigations.front());
                for (const std::wstring& uri : c.pages) view.navigate(uri);
                view.navigate(failed, false, COREWEBVIEW2_WEB_ERROR_STATUS_CERTIFICATE_IS_INVALID);
            });
            eventuallyOnWindow(fake, [&] { return !fake.view().page.empty(); });
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                page = view.page;
                if (c.back.empty()) return;
                const std::size_t shellNavigations = view.navigations.size();
                // Returns false when the shell cancels the click's navigation. With a history
                // entry the shell cancels it and steps back instead, so the count of backs becomes
                // 1; without one the navigation goes through and the count stays 0.
                linkWent = view.navigate(c.back);  // the user clicks "Zpět"
                backs = view.backs;
                navigations = view.navigations.size() - shellNavigations;
            });
        });
        ASSERT_EQ(err, "");
        EXPECT_NE(page.find(insecureText), std::string::npos) << page;
        EXPECT_NE(page.find("<p>Obraťte se na správce sítě.</p>"), std::string::npos) << page;
        if (c.back.empty()) {
            EXPECT_EQ(page.find("Zpět"), std::string::npos) << page;
            continue;
        }
        EXPECT_NE(page.find("href=\"" + narrow(c.back) + "\">Zpět</a>"), std::string::npos) << page;
        // A step back leaves the notice behind in the history; with no step
        // to take, the link goes where it says.
        EXPECT_EQ(linkWent, !c.canGoBack);
        EXPECT_EQ(backs, c.canGoBack ? 1 : 0);
        // In neither case does the shell start a navigation of its own: it either steps back or
        // lets the link's navigation run.
        EXPECT_EQ(navigations, 0u);
    }
}

// Drives the whole life of the offline notice without real waiting: the first failure, four
// retries fired by hand that fail, a step back, and a network change after which the page loads
// and the retries stop.
TEST(WebViewBackend, AnUnreachablePageIsRetriedUntilItLoads) {
    using std::chrono::seconds;
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    fakes::RetrySignals signals;
    const std::wstring failed = L"https://crm.example.cz/objednavky";
    std::atomic<bool> up{false};
    std::vector<seconds> delays;
    int notices = 0, backs = 0;
    bool reachedAfterChange = false, retriesAfterLoad = false;
    std::size_t attempts = 0;
    const shell::Error err = runWithSignals(fake, signals, options, [&] {
        const auto navigations = [&] {
            std::size_t n = 0;
            fake.onWindowThread([&] { n = fake.view().navigations.size(); });
            return n;
        };
        // Reads the view directly and is therefore only handed to eventuallyOnWindow, which runs
        // it on the window's thread.
        const auto showsNotice = [&] {
            return fake.view().source == failed && fake.view().page.find(offlineText) != std::string::npos;
        };
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            // What the network gives the shell's own loads.
            view.onNavigate = [&](const std::wstring& uri) {
                // Without this the shell's retries would be recorded but come to no result. The
                // value of the flag is read at each load, so switching it changes the outcome of
                // the next retry and of nothing before it.
                view.navigate(uri, up, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
            };
            view.navigate(view.navigations.front());
            view.navigate(L"https://crm.example.cz/prehled");
            view.navigate(failed, false, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED);
        });
        // Giving up here leaves the counters low, and the checks after the run report it. The
        // window is still closed by runWithSignals.
        if (!eventuallyOnWindow(fake, showsNotice)) return;
        ++notices;
        // The timer's retries, each failing as the network is still down.
        const auto fire = [&] {
            bool fired = false;
            fake.onWindowThread([&] { fired = signals.fire(); });
            return fired;
        };
        for (int i = 0; i < 4; ++i) {
            const std::size_t before = navigations();
            if (!fire()) return;
            // Two navigations are expected from each failed retry: the retry itself and then the
            // one that shows the notice at the same address. Starting from n, the list has to
            // reach n + 2, which is why the comparison is with before + 1.
            if (!eventuallyOnWindow(fake, [&] { return fake.view().navigations.size() > before + 1 && showsNotice(); }))
                return;
            ++notices;
        }
        // Back leaves the notice as it would any page.
        fake.onWindowThread([&] {
            fake.controller().press(VK_LEFT, false, false, true);
            backs = fake.view().backs;
        });
        // The network is back: the failed address loads at once.
        up = true;
        const std::size_t before = navigations();
        signals.networkChanged();
        reachedAfterChange = eventuallyOnWindow(fake, [&] {
            return fake.view().navigations.size() > before && fake.view().source == failed && fake.view().page.empty();
        });
        // One request was enough. A second would mean that the notice had been shown again in
        // between, or that the timer and the network change had both started a load.
        attempts = navigations() - before;
        // No more retries once it has: no timer, and a change that has
        // reached the window's thread loads nothing.
        const std::size_t loaded = navigations();
        // Reports whether there was a timer to fire. After a successful load there must be none,
        // so false is wanted here.
        retriesAfterLoad = fire();
        signals.networkChanged();
        // The work posted below stands behind the network change in the window's queue. Once it
        // has run, the change has been handled, and a navigation it caused would already be in the
        // list.
        std::atomic<bool> settled{false};
        fake.post([&] { settled = true; });
        eventually([&] { return settled.load(); });
        retriesAfterLoad = retriesAfterLoad || navigations() != loaded;
        delays = signals.delays();
    });
    ASSERT_EQ(err, "");
    EXPECT_EQ(notices, 5);
    // One delay for each of the five notices. The waits grow from 5 to 10, 30 and 60 seconds and
    // then stay at 60, so the fifth repeats the fourth.
    EXPECT_EQ(delays, (std::vector<seconds>{seconds(5), seconds(10), seconds(30), seconds(60), seconds(60)}));
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(reachedAfterChange);
    EXPECT_EQ(attempts, 1u);
    EXPECT_FALSE(retriesAfterLoad);
}

// The permission is tied to an exact origin and to one kind. The same host over http, another
// host, our own origin, and every other kind asked for by the permitted service are all denied.
TEST(WebViewBackend, NotificationsForTheServiceAloneAndNoOtherPermission) {
    Counts counts;
    shell::Options options = testOptions(counts);
    options.notificationOrigins = {"https://crm.example.cz"};
    fakes::Runtime fake;
    struct Case {
        std::wstring uri;
        COREWEBVIEW2_PERMISSION_KIND kind;
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    const std::vector<Case> cases = {
        {L"https://crm.example.cz/prehled", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
         COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {L"https://reklama.example.com/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS,
         COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"http://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_MICROPHONE, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {L"http://brikolt.localhost/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
    };
    std::vector<COREWEBVIEW2_PERMISSION_STATE> states;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            // Decided in the handler: no question, no deferral.
            for (const Case& c : cases)
                fake.view().askPermission(c.uri, c.kind,
                                          [&](const fakes::PermissionArgs& a) { states.push_back(a.state); });
        });
    });
    // The callback runs when a decision has been made. Finding one state for each row shows that
    // the decisions fell inside the handler, because nothing in this test waits for a later
    // answer.
    ASSERT_EQ(states.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(states[i], cases[i].state) << narrow(cases[i].uri);
}

// The texts of the window and its children, as the user reads them.
std::wstring windowTexts(HWND window) {
    std::wstring texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            // Hidden controls stay in the window tree, and their texts would make a bar that has
            // been put away look as if it were still shown.
            if (!IsWindowVisible(child)) return TRUE;
            wchar_t text[512] = {};
            GetWindowTextW(child, text, 512);
            *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Matches the whole text and stops at the first hit, by returning FALSE to the enumeration. Hidden
// controls are found too, so a caller that needs a visible one has to ask for that itself.
HWND childWithText(HWND window, const std::wstring& wanted) {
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

// A bar across the top of the window as the user sees it: its text, the
// colours it gives its label, and its icon's pixels at the bar's DPI.
struct BarLook {
    std::wstring text;
    // CLR_INVALID is no colour a bar can have, so a colour that could not be read fails the
    // comparison instead of passing as black.
    COLORREF background = CLR_INVALID, foreground = CLR_INVALID;
    std::vector<DWORD> icon;
    UINT dpi = 0;
};

// An icon's colour pixels; none without an icon.
std::vector<DWORD> iconPixels(HICON icon) {
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info)) return {};
    std::vector<DWORD> pixels;
    BITMAP bitmap{};
    // An icon without a colour bitmap falls through with no pixels, and the mask is still released
    // below.
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = bitmap.bmWidth;
        // The negative height asks for the rows from top to bottom. At 32 bits a pixel the rows
        // need no padding, so width times height elements hold the picture exactly and two icons
        // can be compared element by element.
        format.bmiHeader.biHeight = -bitmap.bmHeight;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        pixels.resize(static_cast<std::size_t>(bitmap.bmWidth) * static_cast<std::size_t>(bitmap.bmHeight));
        const HDC screen = GetDC(nullptr);
        GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &format, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
    }
    // GetIconInfo makes copies of both bitmaps for its caller. Left undeleted they would add up
    // over all the bars that the tests look at.
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return pixels;
}

// The pixels of the system's icon `name` at the small-icon size of `dpi`, as
// the system's own messages show it.
std::vector<DWORD> systemIconPixels(PCWSTR name, UINT dpi) {
    using Load = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
    const HMODULE controls = LoadLibraryW(L"comctl32.dll");
    const auto load =
        controls ? reinterpret_cast<Load>(reinterpret_cast<void*>(GetProcAddress(controls, "LoadIconWithScaleDown")))
                 : nullptr;
    // The size follows the DPI of the bar in question and not that of the system, as the window
    // may be on a monitor with a different scale.
    const int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    HICON icon = nullptr;
    // An empty result means that the function or the icon could not be had. expectKind requires
    // the bar's own pixels to be present first, so two empty lists cannot pass for equal.
    if (!load || FAILED(load(nullptr, name, size, size, &icon))) return {};
    std::vector<DWORD> pixels = iconPixels(icon);
    DestroyIcon(icon);
    return pixels;
}

// The bars `window` shows now; read on the window's thread.
std::vector<BarLook> visibleBars(HWND window) {
    std::vector<BarLook> bars;
    // Each call continues from the window it was given last and returns null at the end, which
    // walks through all the direct children of this class.
    for (HWND bar = nullptr; (bar = FindWindowExW(window, bar, L"BrikoltNoticeBar", nullptr));) {
        if (!IsWindowVisible(bar)) continue;
        BarLook look;
        look.dpi = GetDpiForWindow(bar);
        for (HWND child = nullptr; (child = FindWindowExW(bar, child, L"STATIC", nullptr));) {
            if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                // The icon still belongs to the control, so it is only read here and not
                // destroyed.
                look.icon = iconPixels(reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)));
                continue;
            }
            wchar_t text[512] = {};
            GetWindowTextW(child, text, 512);
            look.text = text;
            // Sends the bar the message that a label sends before it paints. The bar answers with
            // the background brush and sets the text colour in the device context, so both colours
            // can be read without taking pixels from the screen.
            const HDC dc = GetDC(child);
            const auto given = reinterpret_cast<HBRUSH>(
                SendMessageW(bar, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child)));
            LOGBRUSH brush{};
            // The brush's own colour is the background. Where the bar gives no brush, or one that
            // cannot be described, the field stays at its invalid default and the comparison
            // fails.
            if (given && GetObjectW(given, sizeof brush, &brush)) look.background = brush.lbColor;
            look.foreground = GetTextColor(dc);
            ReleaseDC(child, dc);
        }
        bars.push_back(look);
    }
    return bars;
}

// How a bar of each kind looks: the Linux window's colours, the system's icon.
struct BarKindLook {
    const char* name;
    COLORREF background, foreground;
    PCWSTR icon;
};
const BarKindLook infoBar{"info", RGB(0xDD, 0xE9, 0xF8), RGB(0x0D, 0x28, 0x46), IDI_INFORMATION};
const BarKindLook warningBar{"warning", RGB(0xFC, 0xEB, 0xC0), RGB(0x4A, 0x34, 0x00), IDI_WARNING};

// Compares the colours and the icon's pixels with the expected kind. The scaled system icon is
// loaded anew at the bar's own DPI, since pixels made for another scale would differ.
void expectKind(const BarLook& bar, const BarKindLook& kind) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(bar.background, kind.background);
    EXPECT_EQ(bar.foreground, kind.foreground);
    EXPECT_FALSE(bar.icon.empty());
    EXPECT_EQ(bar.icon, systemIconPixels(kind.icon, bar.dpi));
}

TEST(WebViewBackend, AFailedPageProcessReloadsOnceThenShowsANotice) {
    const std::wstring notice = L"Stránka znovu přestala fungovat.";
    const std::wstring reloaded = L"Stránka přestala fungovat, a\u00A0proto byla znovu načtena.";
    // Run twice, because the shell has two ways to bring a page back: a reload if a page has been
    // loaded, and the first navigation again if the process ended before that.
    for (const bool beforeFirstPage : {false, true}) {
        SCOPED_TRACE(beforeFirstPage ? "before the first page" : "on a page");
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        int reloadsAfterOne = -1, navigationsAfterOne = -1, reloadsAfterButton = -1;
        bool noticeAfterOne = true, reloadedSaid = false, noticeAfterTwo = false, shown = false,
             noticeAfterButton = true;
        runWith(fake, options, [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                if (!beforeFirstPage) view.navigate(view.navigations.front());
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                // Read straight after the failure and in the same turn, so the recovery must begin
                // inside the handler.
                reloadsAfterOne = view.reloads;
                navigationsAfterOne = static_cast<int>(view.navigations.size());
                noticeAfterOne = windowTexts(fake.window()).find(notice) != std::wstring::npos;
                // The page comes back as the runtime loads it again.
                view.navigate(beforeFirstPage ? view.navigations.back() : view.source);
                reloadedSaid = windowTexts(fake.window()).find(reloaded) != std::wstring::npos;
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                noticeAfterTwo = windowTexts(fake.window()).find(notice) != std::wstring::npos;
                shown = IsWindowVisible(fake.window());
                const HWND button = childWithText(fake.window(), L"Načíst znovu");
                // BM_CLICK sent to the button runs its action before the call returns, so the
                // counts on the next lines already contain it.
                if (button) SendMessageW(button, BM_CLICK, 0, 0);
                // The sum counts a recovery no matter which of the two ways it took. The check
                // below then holds for both rounds with one formula.
                reloadsAfterButton = view.reloads + static_cast<int>(view.navigations.size());
                noticeAfterButton = windowTexts(fake.window()).find(notice) != std::wstring::npos;
                // Other processes come back by themselves; a frame's takes only the frame.
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED);
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED);
            });
        });
        // Loaded: the page reloads; not yet: the first page is asked for again.
        EXPECT_EQ(reloadsAfterOne, beforeFirstPage ? 0 : 1);
        EXPECT_EQ(navigationsAfterOne, beforeFirstPage ? 2 : 1);
        EXPECT_FALSE(noticeAfterOne);
        EXPECT_TRUE(reloadedSaid);
        EXPECT_TRUE(noticeAfterTwo);
        EXPECT_TRUE(shown);
        // The button adds one attempt to those made so far. On a page that is 1 reload + 1
        // navigation + 1 = 3, before the first page it is 0 + 2 + 1 = 3.
        EXPECT_EQ(reloadsAfterButton, reloadsAfterOne + navigationsAfterOne + 1);
        EXPECT_FALSE(noticeAfterButton);
        // The page's process can be replaced within the same web view. A second controller would
        // mean that the shell had treated this as the loss of the whole browser.
        EXPECT_EQ(fake.environment->created, 1);
    }
}

// The page back after its process ended says once that unsaved work may
// have gone with it, until the next document or the bar's own "Zavřít".
TEST(WebViewBackend, ThePageBackAfterACrashSaysSoUntilTheNextDocument) {
    // The escape is a no-break space, which ties the single-letter conjunction to the next word.
    // It must match the bar's text exactly, as a plain space would not be found.
    const std::wstring said = L"Stránka přestala fungovat, a\u00A0proto byla znovu načtena.";
    enum class Then { nextPage, reload, closeButton };
    const std::vector<std::pair<const char*, Then>> cases = {
        {"the next page", Then::nextPage}, {"a reload", Then::reload}, {"Zavřít", Then::closeButton}};
    for (const auto& [name, then] : cases) {
        SCOPED_TRACE(name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        // The bar may appear only when the page is back, not while the reload is still under way,
        // so the text is looked for before and after the load is played.
        bool saidBeforeLoad = true, saidAfterLoad = false, saidAfter = true;
        LONG top = -1, topWithNotice = -1, topAfter = -1;
        runWith(fake, options, [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                top = fake.controller().bounds.top;
                view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
                saidBeforeLoad = windowTexts(fake.window()).find(said) != std::wstring::npos;
                view.navigate(view.source);  // the reload, as the runtime loads it
                saidAfterLoad = windowTexts(fake.window()).find(said) != std::wstring::npos;
                topWithNotice = fake.controller().bounds.top;
                // This goes to the page shown with only a fragment added, and the fake plays it as
                // a navigation like any other.
                if (then == Then::nextPage) view.navigate(L"http://brikolt.localhost/#dalsi");
                if (then == Then::reload) view.navigate(view.source);
                if (then == Then::closeButton) {
                    if (const HWND close = childWithText(fake.window(), L"Zavřít")) SendMessageW(close, BM_CLICK, 0, 0);
                }
                saidAfter = windowTexts(fake.window()).find(said) != std::wstring::npos;
                topAfter = fake.controller().bounds.top;
            });
        });
        EXPECT_FALSE(saidBeforeLoad);
        EXPECT_TRUE(saidAfterLoad);
        // A larger top means that the web view was moved down to make room for the bar. Once the
        // notice goes, the old value has to return, or a strip of empty window would remain above
        // the page.
        EXPECT_GT(topWithNotice, top);
        EXPECT_FALSE(saidAfter);
        EXPECT_EQ(topAfter, top);  // the page has its room back
    }
}

// Each bar in the look of its kind: a foreign site over https informs; one
// over plain http, and the notices about a page whose process ended, warn.
TEST(WebViewBackend, BarsLookTheirKind) {
    struct Case {
        const char* name;
        std::function<void(fakes::WebView&)> act;
        std::wstring text;
        // A reference to one of the two constants above, which live as long as the program, so the
        // rows may hold it without a copy.
        const BarKindLook& kind;
    };
    // Two of these without a page load in between make the second one final: the shell reloads
    // after the first and shows its notice with the button after the second.
    const auto crash = [](fakes::WebView& view) {
        view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    };
    const std::vector<Case> cases = {
        {"a foreign site over https", [](fakes::WebView& view) { view.navigate(L"https://login.example.com/"); },
         L"Stránka mimo službu: login.example.com", infoBar},
        {"a foreign site over http", [](fakes::WebView& view) { view.navigate(L"http://login.example.com/"); },
         L"Stránka mimo službu: login.example.com – připojení není zabezpečené", warningBar},
        {"the page back after its process ended",
         [&](fakes::WebView& view) {
             crash(view);
             view.navigate(view.source);
         },
         L"Stránka přestala fungovat, a\u00A0proto byla znovu načtena. Neuložené změny se mohly ztratit.", warningBar},
        {"the page's process ended again",
         [&](fakes::WebView& view) {
             crash(view);
             crash(view);
         },
         L"Stránka znovu přestala fungovat.", warningBar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        // A site can be foreign only in relation to a service. The common options name none, so
        // the tests about bars that name a host add it here.
        options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
        fakes::Runtime fake;
        std::vector<BarLook> bars;
        runWith(fake, options, [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                view.navigate(L"https://crm.example.cz/prehled");
                c.act(view);
                bars = visibleBars(fake.window());
            });
        });
        // Asserted before the first element is used. It also shows that bars replace one another,
        // as several of these situations could each put up one of their own.
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(bars[0].text, c.text);
        expectKind(bars[0], c.kind);
    }
}

// A page whose script runs long is reported unresponsive every few seconds;
// reloading it would lose what the user typed, so only the user does.
TEST(WebViewBackend, ABusyPageGetsANoticeAndIsNeverReloadedByItself) {
    const std::wstring notice = L"Stránka neodpovídá.";
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    // More than one report is needed to show that repeated reports share a single notice and do
    // not add up to a reload.
    constexpr int reports = 4;
    std::size_t navigationsBefore = 0;
    int reloadsWhileBusy = -1, reloadsAfterLoad = -1, reloadsAfterButton = -1, reloadsAfterCrash = -1;
    std::size_t noticesWhileBusy = 0;
    bool shownWhileBusy = false, noticeAfterLoad = true, noticeAfterButton = true, crashNotice = true;
    const auto count = [&](const std::wstring& texts) {
        std::size_t n = 0;
        // Searching on from one place past the last hit counts every occurrence in the joined
        // texts, so a notice put up twice would be seen as 2.
        for (auto at = texts.find(notice); at != std::wstring::npos; at = texts.find(notice, at + 1)) ++n;
        return n;
    };
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            navigationsBefore = view.navigations.size();
            view.stayUnresponsive(reports);
        });
        // The reports come as the fake raises them, not all within the call that starts them, so
        // the script waits for the last one before it counts.
        eventuallyOnWindow(fake, [&] { return fake.view().unresponsiveReports == reports; });
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            // A page could be brought back by a reload or by a new navigation. Adding both lets
            // one zero rule out either.
            reloadsWhileBusy = view.reloads + static_cast<int>(view.navigations.size() - navigationsBefore);
            noticesWhileBusy = count(windowTexts(fake.window()));
            shownWhileBusy = childWithText(fake.window(), L"Načíst znovu") != nullptr;
            // The page answers again and loads the next page: the notice goes.
            view.navigate(L"http://brikolt.localhost/#dalsi");
            reloadsAfterLoad = view.reloads;
            noticeAfterLoad = count(windowTexts(fake.window())) > 0;
            // A single report is enough to bring the notice up again after the load has removed
            // it, and here the user's click on its button is what reloads.
            view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            if (const HWND button = childWithText(fake.window(), L"Načíst znovu")) SendMessageW(button, BM_CLICK, 0, 0);
            reloadsAfterButton = view.reloads;
            noticeAfterButton = count(windowTexts(fake.window())) > 0;
            // A crash after a busy spell is the first crash: reloaded, as before.
            view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
            reloadsAfterCrash = view.reloads;
            crashNotice = windowTexts(fake.window()).find(L"opakovaně") != std::wstring::npos;
        });
    });
    EXPECT_EQ(reloadsWhileBusy, 0);
    EXPECT_EQ(noticesWhileBusy, 1u);
    EXPECT_TRUE(shownWhileBusy);
    EXPECT_EQ(reloadsAfterLoad, 0);
    EXPECT_FALSE(noticeAfterLoad);
    EXPECT_EQ(reloadsAfterButton, 1);
    EXPECT_FALSE(noticeAfterButton);
    // One reload by the user's button and one by the shell after the crash. Had the reports of a
    // busy page counted as crashes, the shell would have shown its notice instead of reloading.
    EXPECT_EQ(reloadsAfterCrash, 2);
    EXPECT_FALSE(crashNotice);
}

// When the browser process ends, the web view is gone with it and a new one has to be made. If
// that succeeds the run goes on with the loader page; if not, the run ends with an error and needs
// nobody to close the window.
TEST(WebViewBackend, AFailedBrowserProcessMakesTheWebViewAnewOrEndsTheRun) {
    for (const bool recreationFails : {false, true}) {
        SCOPED_TRACE(recreationFails ? "recreation fails" : "recreated");
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        std::promise<void> recreated;
        std::vector<std::wstring> newNavigations;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fake.view().navigate(fake.view().navigations.front());
                // Set only after the first web view exists, so the promise is fulfilled by the
                // creation of the second one and not by the start of the run.
                fake.environment->onCreateController = [&] { recreated.set_value(); };
                if (recreationFails) fake.environmentResult = E_FAIL;
                fake.view().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
            });
            // No close is asked for in this round. The test would hang here if the shell did not
            // end its loop by itself after the failed creation.
            if (recreationFails) return;
            recreated.get_future().wait();
            // The fake's view now means the new one, whose list starts empty. The controller is
            // announced before the shell has asked for a page, so the first navigation is waited
            // for separately.
            eventually([&] {
                bool navigated = false;
                fake.onWindowThread([&] { navigated = !fake.view().navigations.empty(); });
                return navigated;
            });
            fake.onWindowThread([&] {
                newNavigations = fake.view().navigations;
                fake.view().navigate(fake.view().navigations.front());
            });
            fake.close();
        };
        const shell::Error err = shell::win32::runWindow(options, fake.runtime());
        if (recreationFails) {
            EXPECT_EQ(err, "WebView2 nelze spustit (0x80004005)");
        } else {
            EXPECT_EQ(err, "");
            // Two controllers were made in one run: the original and its replacement. The new one
            // starts from our loader page, not from the page that was lost.
            EXPECT_EQ(fake.environment->created, 2);
            EXPECT_EQ(newNavigations, std::vector<std::wstring>{L"http://brikolt.localhost/"});
        }
    }
}

// The desktop's handlers as a test sees them: what was handed on, and which
// schemes have an application.
struct FakeDesktop {
    // Written on the window's thread as links are handed on. Several tests read it from their own
    // thread after turns of the queue or once the run has ended.
    std::vector<std::wstring> opened;
    // The returned functions hold a pointer to this object, so it has to outlive the run; the
    // tests declare it beside the fake for that reason.
    shell::win32::Desktop desktop() {
        return {.open =
                    [this](const std::wstring& uri) {
                        // Refusing is how the desktop says that it could not open the address.
                        // Nothing is recorded then, and the user is told by a notice.
                        if (uri.starts_with(L"unknown:")) return false;
                        opened.push_back(uri);
                        return true;
                    },
                .handlerName =
                    [](const std::string& scheme) {
                        // The schemes with a named application. An empty name does not decide by
                        // itself: tel and sms links have none here and are still opened for the
                        // user, while nikdo, which has no name either, ends in the notice.
                        if (scheme == "mailto") return std::string("Pošta");
                        return scheme == "zoommtg" ? std::string("Schůzky") : std::string();
                    }};
    }
};

// While a question of the page's is open, the page posts a message to the
// window: answered only when the question is not asked inside the web
// view's handler, as the runtime delivers no event while one is on the
// stack. How many replies came.
std::size_t pageEventsWhileAsked(fakes::Runtime& fake) {
    // The turn below runs while the question is on screen, so it is the dialog's own message loop
    // that lets it through. A reply count of 1 shows that the page's events still arrive; 0 means
    // that the question was asked inside an event handler.
    std::size_t replies = 0;
    fake.onWindowThread([&] {
        replies = fake.view()
                      .message(L"http://brikolt.localhost/", LR"({"id":1,"name":"main.App.ServerURL","args":[]})")
                      .size();
    });
    return replies;
}

// Tab leaves the page for the bars' buttons and comes back into it; Enter
// presses a button; back from another window the focus is where it was.
TEST(WebViewBackend, TheKeyboardReachesTheBarsAndFocusComesBackOnActivation) {
    // Walks through the focus order as a circle: page, first button, second button, page, and then
    // the other way round. The keys go through the real message loop, and only the moves out of
    // the page are played by the fake, as the runtime makes those.
    Counts counts;
    shell::Options options = testOptions(counts);
    options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
    fakes::Runtime fake;
    FakeDesktop desktop;
    HWND open = nullptr, back = nullptr, browser = nullptr;
    bool takenWithoutBar = true, takenToFirst = false, takenToLast = false;
    HWND afterTabOut = nullptr, afterShiftTabOut = nullptr, afterBarActivation = nullptr, afterPageActivation = nullptr;
    COREWEBVIEW2_MOVE_FOCUS_REASON intoPage = COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC;
    // GetFocus answers for the calling thread alone, so asking from the hook's thread directly
    // would give null.
    const auto focus = [&] {
        HWND now = nullptr;
        fake.onWindowThread([&] { now = GetFocus(); });
        return now;
    };
    // A key typed on the focused control, through the window's loop.
    const auto type = [&](UINT key) {
        const HWND target = focus();
        // Posted and not sent, so that the window's loop treats the key as keyboard input for its
        // dialog navigation. A sent message would go straight to the control and Tab would move
        // nothing.
        PostMessageW(target, WM_KEYDOWN, key, 1);
        // Bits 30 and 31 mark a key that was down and is now released, as in every real key-up.
        PostMessageW(target, WM_KEYUP, key, 1 | (1u << 30) | (1u << 31));
        std::promise<void> done;
        fake.post([&] { fake.post([&] { done.set_value(); }); });
        done.get_future().wait();
    };
    // Another window of the program takes the activation, then gives it back.
    const auto awayAndBack = [&] {
        fake.onWindowThread([&] {
            // A plain pop-up window is enough to take the activation. It is destroyed only after
            // the activation has gone back, so the system does not choose the next active window
            // by itself.
            const HWND other = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                                               nullptr, nullptr);
            SetActiveWindow(other);
            SetActiveWindow(fake.window());
            DestroyWindow(other);
        });
        return focus();
    };
    options.onStartup = [&](shell::Context*) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            view.navigate(L"https://crm.example.cz/prehled");
            // Nothing outside the page can take the focus yet, so the request is declined and the
            // focus stays with the page.
            takenWithoutBar = fake.controller().tabOut(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
            view.navigate(L"https://login.example.com/authorize");
            open = childWithText(fake.window(), L"Otevřít v prohlížeči");
            back = childWithText(fake.window(), L"Zpět do služby");
            browser = fake.controller().browser->handle();
            takenToFirst = fake.controller().tabOut(COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT) && GetFocus() == open;
        });
        type(VK_RETURN);  // "Otevřít v prohlížeči"
        type(VK_TAB);
        type(VK_TAB);
        afterTabOut = focus();
        fake.onWindowThread([&] {
            // The last move tells how the focus came into the page. Entered by Tab it must be at
            // the first element, entered by Shift+Tab at the last, and the reason passed to the
            // controller decides which.
            if (!fake.controller().focusMoves.empty()) intoPage = fake.controller().focusMoves.back();
            takenToLast = fake.controller().tabOut(COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS) && GetFocus() == back;
        });
        afterBarActivation = awayAndBack();
        // The focus is put into the page before the second round, because the first was made with
        // a button focused. Both places have to be found again after the window was inactive.
        fake.onWindowThread([&] { SetFocus(browser); });
        afterPageActivation = awayAndBack();
        fake.onWindowThread([&] {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            // The high bit marks a key as held. The table belongs to the window's thread, so it is
            // changed there, and it has to be cleared again below or later keys on that thread
            // would seem to come with Shift.
            keys[VK_SHIFT] = 0x80;
            SetKeyboardState(keys);
            SetFocus(open);
        });
        type(VK_TAB);  // Shift+Tab from the first button: into the page's last element
        afterShiftTabOut = focus();
        fake.onWindowThread([&] {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            keys[VK_SHIFT] = 0;
            SetKeyboardState(keys);
        });
        fake.close();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
    ASSERT_TRUE(open && back && browser);
    EXPECT_FALSE(takenWithoutBar);  // nothing to reach: the runtime keeps the focus in the page
    EXPECT_TRUE(takenToFirst);
    EXPECT_EQ(desktop.opened, std::vector<std::wstring>{L"https://login.example.com/authorize"});
    EXPECT_EQ(afterTabOut, browser);
    EXPECT_EQ(intoPage, COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT);
    EXPECT_TRUE(takenToLast);
    EXPECT_EQ(afterBarActivation, back);
    EXPECT_EQ(afterPageActivation, browser);
    EXPECT_EQ(afterShiftTabOut, browser);
    EXPECT_EQ(fake.controller().focusMoves.back(), COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS);
}

TEST(WebViewBackend, LinksToOtherApplicationsFollowTheLinkRules) {
    enum class How { page, frame, newWindow };
    struct Case {
        How how;
        std::wstring uri;
        bool opened;
        bool notice;
    };
    // Links the user starts are handed to the system without a question for mail, phone numbers
    // and web pages in a new window. Local files and inline documents go nowhere and are not
    // mentioned either; a scheme without an application ends in a notice.
    const std::vector<Case> cases = {
        {How::page, L"mailto:obchod@example.cz", true, false},
        {How::page, L"tel:+420123456789", true, false},
        {How::frame, L"sms:+420123456789", true, false},
        {How::newWindow, L"callto:obchod", true, false},
        {How::newWindow, L"https://crm.example.cz/napoveda", true, false},
        {How::page, L"file:///C:/Windows/win.ini", false, false},
        {How::frame, L"data:text/html,<p>x</p>", false, false},
        {How::newWindow, L"file:///C:/Windows/win.ini", false, false},
        // No application for it: the user is told, nothing is asked.
        {How::page, L"unknown:x", false, true},
        {How::page, L"nikdo://x", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.uri));
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        bool loaded = true, notice = false;
        std::size_t openedAtOnce = 0;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                // All three ways are reduced to the same question, whether the web view itself
                // went there. For a new window the fake reports that the request was handled, so
                // the value is turned round.
                if (c.how == How::page) loaded = view.navigate(c.uri);
                if (c.how == How::frame) loaded = view.navigateFrame(c.uri);
                if (c.how == How::newWindow) loaded = !view.openWindow(c.uri);
                // Taken in the same turn as the link, while the shell could still be inside the
                // event. It has to be 0 even in the rows that open something a moment later.
                openedAtOnce = desktop.opened.size();
            });
            // Handed on once the web view's handler has returned, from the loop.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] {
                notice = windowTexts(fake.window()).find(L"nelze otevřít: v\u00A0počítači není aplikace") !=
                         std::wstring::npos;
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_FALSE(loaded);
        // Never from inside the web view's handler, which holds up the page's scripts.
        EXPECT_EQ(openedAtOnce, 0u);
        EXPECT_EQ(desktop.opened, c.opened ? std::vector<std::wstring>{c.uri} : std::vector<std::wstring>{});
        EXPECT_EQ(notice, c.notice);
    }
}

// A new window the page asks for by itself opens nothing, not even a
// question (see ANewWindowRequestOpensWhatTheRuleSays).
TEST(WebViewBackend, LinksStartedByThePageAskAndAFloodLeavesOneQuestion) {
    // Both kinds of navigation have to be held back, since a page could otherwise avoid the limit
    // by sending its links from a frame.
    enum class How { page, frame };
    for (const How how : {How::page, How::frame}) {
        SCOPED_TRACE(static_cast<int>(how));
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        int questions = 0, questionsAfter = 0;
        bool worksAfter = false;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                // A timer of the page's, not the user: mail goes no further than a question.
                view.userInitiated = false;
                // Thirty mail links and thirty of another scheme, taking turns and beginning with
                // mail. All of them arrive before the first question can open, so the shell must
                // drop the rest and not line them up.
                for (int i = 0; i < 60; ++i) {
                    const std::wstring uri = i % 2 ? L"zoommtg://example.cz/join?id=1" : L"mailto:obchod@example.cz";
                    if (how == How::page) view.navigate(uri);
                    if (how == How::frame) view.navigateFrame(uri);
                }
            });
            HWND dialog = nullptr;
            // The handle is assigned inside the condition, so the window that ended the wait is
            // the one used below.
            eventually([&] { return (dialog = linkQuestion()) != nullptr; });
            ASSERT_NE(dialog, nullptr);
            questions = static_cast<int>(linkQuestions().size());
            PostMessageW(dialog, WM_COMMAND, 101, 0);  // "Zrušit"
            eventually([&] { return !IsWindow(dialog); });
            // Nothing else was waiting behind it.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            // Looked up after two turns of the queue. A second question waiting behind the first
            // would have opened by then.
            questionsAfter = linkQuestion() ? 1 : 0;
            fake.onWindowThread([&] {
                // The same page with a real user action again: having refused the flood must not
                // stop ordinary navigation.
                fake.view().userInitiated = true;
                worksAfter = fake.view().navigate(L"https://crm.example.cz/prehled");
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(questions, 1);
        EXPECT_EQ(questionsAfter, 0);
        EXPECT_TRUE(desktop.opened.empty());
        EXPECT_TRUE(worksAfter);
    }
}

TEST(WebViewBackend, OtherSchemesAreHandedOnOnlyWhenTheUserAgrees) {
    // The two rounds differ only in the button pressed. The address reaches the desktop after an
    // agreement and is dropped after a refusal, and in both the page's events must have gone on
    // while the question was open.
    for (const bool agree : {true, false}) {
        SCOPED_TRACE(agree ? "Otevřít" : "Zrušit");
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        std::size_t replies = 0;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
            // Posted, so that this thread is free at once to look for the question that the link
            // brings up.
            fake.post([&] { fake.view().navigate(L"zoommtg://example.cz/join?id=1"); });
            HWND dialog = nullptr;
            eventually([&] { return (dialog = linkQuestion()) != nullptr; });
            ASSERT_NE(dialog, nullptr);
            // Asked from the loop, the navigation cancelled before: the page's events go on.
            replies = pageEventsWhileAsked(fake);
            // The buttons in their order: "Otevřít", "Zrušit".
            PostMessageW(dialog, WM_COMMAND, agree ? 100 : 101, 0);
            eventually([&] { return !IsWindow(dialog); });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(desktop.opened,
                  agree ? std::vector<std::wstring>{L"zoommtg://example.cz/join?id=1"} : std::vector<std::wstring>{});
        EXPECT_EQ(replies, 1u);
        // Counts the times the shell came back into the web view from within one of its own
        // events. A question opened inside the handler would run a message loop there and show up
        // here.
        EXPECT_EQ(fake.view().reentered, 0);
    }
}

// The open dialog of the window's thread, once it shows (its controls are
// filled in by then).
HWND waitForDialog() {
    // 500 rounds of 10 ms give about 5 seconds, after which null is returned and the caller
    // decides what a missing dialog means. The class name is shared by the system's dialogs, so
    // another one open on the desktop would be found as well.
    for (int i = 0; i < 500; ++i) {
        const HWND dialog = FindWindowW(L"#32770", nullptr);
        // A task dialog may show a moment before its title is set.
        if (dialog && IsWindowVisible(dialog) && GetWindowTextLengthW(dialog) > 0) return dialog;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// Top-level pages outside the service get a bar naming their host; it never
// stops them, so an identity provider's sign-in works in the window.
TEST(WebViewBackend, AForeignSiteShowsItsHostAndTheWayBackToTheService) {
    // The text ends with the host. Searching for it with a line break behind proves that nothing
    // follows it over https, while over http the same words go on with the remark about the
    // connection.
    const std::wstring foreignText = L"Stránka mimo službu: login.example.com";
    struct Case {
        const char* name;
        std::vector<std::wstring> before;  // pages shown before the foreign one
        std::wstring back;                 // where "Zpět do služby" goes
    };
    // The way back leads to the last page of the service with its query kept. If none has been
    // shown yet, the service's home address from the options takes its place.
    const std::vector<Case> cases = {
        {"after a page of the service",
         {L"https://crm.example.cz/zakazky?strana=2"},
         L"https://crm.example.cz/zakazky?strana=2"},
        {"with none shown", {}, L"https://crm.example.cz/prihlaseni"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
        fakes::Runtime fake;
        FakeDesktop desktop;
        bool barOnService = true, loaded = false, barOnForeign = false, insecureSaid = false, barAfterBack = true;
        LONG pageTop = -1, pageTopUnderBar = -1, pageTopAfterBack = -1;
        std::vector<std::wstring> openedFromBar;
        std::wstring navigatedBack;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                for (const std::wstring& page : c.before) view.navigate(page);
                barOnService = windowTexts(fake.window()).find(L"Stránka mimo službu") != std::wstring::npos;
                pageTop = fake.controller().bounds.top;
                loaded = view.navigate(L"https://login.example.com/authorize?client_id=crm");
                barOnForeign = windowTexts(fake.window()).find(foreignText + L"\n") != std::wstring::npos;
                pageTopUnderBar = fake.controller().bounds.top;
                view.navigate(L"http://login.example.com/authorize?client_id=crm");
                insecureSaid = windowTexts(fake.window()).find(foreignText + L" – připojení není zabezpečené") !=
                               std::wstring::npos;
                if (const HWND open = childWithText(fake.window(), L"Otevřít v prohlížeči"))
                    SendMessageW(open, BM_CLICK, 0, 0);
                // Copied right after the click, so it holds what that button opened and nothing
                // that a later step might add.
                openedFromBar = desktop.opened;
                const std::size_t before = view.navigations.size();
                if (const HWND back = childWithText(fake.window(), L"Zpět do služby"))
                    SendMessageW(back, BM_CLICK, 0, 0);
                // The navigation has to be asked for in the click itself. Without one the string
                // stays empty and the comparison below fails.
                if (view.navigations.size() > before) navigatedBack = view.navigations.back();
            });
            // The page was asked whether it may be left; the navigation goes on from the loop.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] {
                barAfterBack = windowTexts(fake.window()).find(L"Stránka mimo službu") != std::wstring::npos;
                pageTopAfterBack = fake.controller().bounds.top;
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_FALSE(barOnService);
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(barOnForeign);
        EXPECT_GT(pageTopUnderBar, pageTop);  // the page makes room for the bar
        EXPECT_TRUE(insecureSaid);
        // The address as last shown, over plain http, and not the https one visited before it: the
        // button takes the page on screen at the time of the click.
        EXPECT_EQ(openedFromBar, std::vector<std::wstring>{L"http://login.example.com/authorize?client_id=crm"});
        EXPECT_EQ(navigatedBack, c.back);
        EXPECT_FALSE(barAfterBack);
        EXPECT_EQ(pageTopAfterBack, pageTop);
    }
}

// The bar by default: every top-level page but the service's, ours and the
// window's first blank page has it; one of no web origin says so, warns and
// offers no browser. A blob of another origin than the service's never
// becomes the top-level page.
TEST(WebViewBackend, EveryPageButTheServicesHasTheBarAndForeignBlobsAreRefused) {
    const std::wstring foreign = L"Stránka mimo službu: login.example.com";
    const std::wstring unknown = L"Stránka neznámého původu";
    // Used for pages without an origin on the web. The bar has no host to name then and nothing a
    // browser could open, so its button for that is missing.
    struct Case {
        const char* name;
        std::vector<std::wstring> pages;  // top-level navigations, in order
        bool lastGoes;                    // the last one is not refused
        std::wstring bar;                 // empty: no bar
        bool browserButton;
        bool warning;
    };
    const std::wstring service = L"https://crm.example.cz/prehled";
    const std::wstring site = L"https://login.example.com/";
    // The blank page has a bar or none depending on its place: as the very first page it gets
    // none, after any other it does. In the refused rows the bar is that of the page which stays,
    // so the last row keeps the foreign site's and the blob over the service keeps none.
    const std::vector<Case> cases = {
        {"the window's first blank page", {L"about:blank"}, true, L"", false, false},
        {"the service", {service}, true, L"", false, false},
        {"a blob of the service", {service, L"blob:https://crm.example.cz/5f1c"}, true, L"", false, false},
        {"a foreign site", {service, site}, true, foreign, true, false},
        {"a foreign site over http",
         {service, L"http://login.example.com/"},
         true,
         foreign + L" – připojení není zabezpečené",
         true,
         true},
        {"a blank page after the first", {service, site, L"about:blank"}, true, unknown, false, true},
        {"a blank page as the first after ours", {L"about:blank", site, L"about:blank"}, true, unknown, false, true},
        {"a sandboxed frame's blob", {service, site, L"blob:null/6a0f"}, false, foreign, true, false},
        {"the foreign site's own blob",
         {service, site, L"blob:https://login.example.com/6a0f"},
         false,
         foreign,
         true,
         false},
        {"a blob of another origin over the service",
         {service, L"blob:https://login.example.com/6a0f"},
         false,
         L"",
         false,
         false},
        {"an inline document", {service, site, L"data:text/html,<form>heslo</form>"}, false, foreign, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
        fakes::Runtime fake;
        FakeDesktop desktop;
        // Both start as the opposite of the row's expectation, so a script that did not run cannot
        // satisfy a row by chance.
        bool went = !c.lastGoes, browserButton = !c.browserButton;
        std::wstring texts;
        std::vector<BarLook> bars;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                // The loader is not loaded first here, which is what makes a leading blank page
                // the window's first. Each step overwrites the result, so only the fate of the
                // last navigation is kept.
                for (const std::wstring& page : c.pages) went = view.navigate(page);
                texts = windowTexts(fake.window());
                // The lookup finds hidden controls as well, and a bar may keep the button while it
                // is not on offer, so its visibility is asked for separately.
                browserButton = childWithText(fake.window(), L"Otevřít v prohlížeči") != nullptr &&
                                IsWindowVisible(childWithText(fake.window(), L"Otevřít v prohlížeči"));
                bars = visibleBars(fake.window());
                // Closed from the service's page, which lets go when asked: a page the fake
                // is already showing again would not be asked at all.
                view.navigate(service);
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(went, c.lastGoes);
        // The bars' texts in this test begin with the same word. Looking for it finds a bar of any
        // kind, including one that is not the expected one.
        const bool anyBar = texts.find(L"Stránka ") != std::wstring::npos;
        EXPECT_EQ(anyBar, !c.bar.empty()) << narrow(texts);
        if (!c.bar.empty()) {
            EXPECT_NE(texts.find(c.bar + L"\n"), std::wstring::npos) << narrow(texts);
            EXPECT_NE(texts.find(L"Zpět do služby\n"), std::wstring::npos);
            EXPECT_EQ(browserButton, c.browserButton);
            ASSERT_EQ(bars.size(), 1u);
            expectKind(bars[0], c.warning ? warningBar : infoBar);
        }
        EXPECT_TRUE(desktop.opened.empty());
    }
}

// A task dialog as the user reads it: its title, its texts in order, each
// with whether it is in bold, and the button Enter presses.
struct DialogLook {
    std::wstring title;
    std::vector<std::pair<std::wstring, bool>> texts;
    std::wstring defaultButton;
};

DialogLook dialogLook(HWND dialog) {
    DialogLook look;
    wchar_t text[512] = {};
    GetWindowTextW(dialog, text, 512);
    look.title = text;
    // The controls are taken in their order within the dialog, which is also the order in which
    // the texts are compared.
    for (HWND child = nullptr; (child = FindWindowExW(dialog, child, nullptr, nullptr));) {
        if (!IsWindowVisible(child)) continue;
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        GetWindowTextW(child, text, 512);
        if (CompareStringOrdinal(name, -1, L"Button", -1, TRUE) == CSTR_EQUAL) {
            // The default button is recognised by its style, and there is no more than one of that
            // style at a time. The class is compared without regard to case, because the control
            // reports its own spelling.
            if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) look.defaultButton = text;
        } else if (CompareStringOrdinal(name, -1, L"Static", -1, TRUE) == CSTR_EQUAL && text[0]) {
            LOGFONTW font{};
            // The weight comes from the font the control really uses. If there is none to
            // describe, the structure stays zeroed and the text counts as not bold.
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), sizeof font, &font);
            look.texts.emplace_back(text, font.lfWeight >= FW_BOLD);
        }
    }
    return look;
}

// A question asks its title in bold with the details below, the safe answer
// the default; the title stays the window's, which tests and users find it
// by. An information box says its message only.
TEST(WebViewBackend, QuestionsAskTheirTitleWithTheDetailsBelow) {
    struct Case {
        const char* name;
        shell::DialogOptions dialog;
        std::vector<std::pair<std::wstring, bool>> texts;
        std::wstring defaultButton;
    };
    // The first two rows are the shell's own questions, and in both the default is the answer that
    // loses nothing. The third has no question to ask, so its title is only in the window's
    // caption and not among the texts.
    const std::vector<Case> cases = {
        {"leaving the page",
         shell::texts::leavePageQuestion(),
         {{L"Odejít ze stránky?", true}, {L"Změny, které jste na stránce provedli, nemusí být uloženy.", false}},
         L"Zůstat"},
        {"a page that does not answer",
         shell::texts::pageNotRespondingQuestion(),
         {{L"Stránka neodpovídá. Zavřít okno i tak?", true},
          {L"Zavřením okna se mohou ztratit neuložené změny na stránce.", false}},
         L"Počkat"},
        {"an information box",
         {.kind = "info", .title = "Brikolt", .message = "Brikolt 1.0.0\nServer: https://crm.example.cz"},
         {{L"Brikolt 1.0.0\nServer: https://crm.example.cz", false}},
         L"OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The dialog blocks its caller until it is answered, so it gets a thread of its own while
        // this one looks at it. There is no owner window, which means no fake is needed here.
        std::thread asking([&c] { shell::win32::runMessageDialog(nullptr, c.dialog); });
        const HWND dialog = waitForDialog();
        const DialogLook look = dialog ? dialogLook(dialog) : DialogLook{};
        if (dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
        // Joined before the assertion below can leave the loop body: destroying a thread object
        // that is still joinable would end the whole test program.
        asking.join();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(look.title, widen(c.dialog.title));
        EXPECT_EQ(look.texts, c.texts);
        EXPECT_EQ(look.defaultButton, c.defaultButton);
    }
}

TEST(WebViewBackend, ClosingAsksThePageFirst) {
    // The leave question's buttons in their order, "Odejít" and "Zůstat";
    // the dialog's close box answers as "Zůstat" does.
    enum class Answer { none, leave, stay, closeBox };
    // The page either lets go or objects when it is asked, and in the second case the user
    // decides. The close box has to count as staying, since dismissing a question is no consent to
    // losing work.
    struct Case {
        const char* name;
        fakes::Leaving page;
        Answer answer;
    };
    const std::vector<Case> cases = {
        {"lets go", fakes::Leaving::letsGo, Answer::none},
        {"objects, Odejít", fakes::Leaving::objects, Answer::leave},
        {"objects, Zůstat", fakes::Leaving::objects, Answer::stay},
        {"objects, close box", fakes::Leaving::objects, Answer::closeBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        std::wstring question;
        std::size_t replies = 0;
        bool keptAfterStay = false, blankRefused = false;
        std::wstring pageAfterStay, textsAfterStay;
        std::chrono::steady_clock::time_point asked;
        // The run may end while the hook's thread is still at work. The test waits for this
        // promise before it reads the locals that the hook writes, or lets them go out of scope.
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fake.view().navigate(fake.view().navigations.front());
                fake.view().leaving = c.page;
            });
            asked = std::chrono::steady_clock::now();
            fake.close();
            if (c.answer != Answer::none) {
                const HWND dialog = waitForDialog();
                if (dialog) {
                    wchar_t title[128] = {};
                    GetWindowTextW(dialog, title, 128);
                    question = title;
                    // Asked while the question is open, to show that it was put from the message
                    // loop, with the page's own event held open by a deferral.
                    replies = pageEventsWhileAsked(fake);
                    if (c.answer == Answer::closeBox)
                        PostMessageW(dialog, WM_CLOSE, 0, 0);
                    else
                        PostMessageW(dialog, WM_COMMAND, c.answer == Answer::leave ? 100 : 101, 0);
                    eventually([&] { return !IsWindow(dialog); });
                }
            }
            if (c.answer == Answer::stay || c.answer == Answer::closeBox) {
                // The runtime reads the answer as the deferral completes, after the dialog has gone.
                eventually([&] {
                    int answers = 0;
                    fake.onWindowThread([&] { answers = fake.view().leaveAnswers; });
                    return answers == 1;
                });
                std::promise<void> settled;
                fake.post([&] {
                    fakes::WebView& view = fake.view();
                    // Read in a later turn, after the answer has been taken. The window and the
                    // web view must both still be there with the page as it was.
                    keptAfterStay = IsWindow(fake.window()) && !view.closed;
                    pageAfterStay = view.source;
                    textsAfterStay = windowTexts(fake.window());
                    // A runtime that leaves the page all the same is held back.
                    blankRefused = !view.navigate(L"about:blank");
                    view.leaving = fakes::Leaving::letsGo;
                    settled.set_value();
                });
                settled.get_future().wait();
                // The second close ends the run. The page was switched to letting go just before,
                // so no further question appears.
                fake.close();
            }
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        const auto took = std::chrono::steady_clock::now() - asked;
        hookDone.get_future().wait();
        // The page is asked by navigating to a blank one, which makes the runtime raise the leave
        // question. If the page objects and the user stays, that navigation simply does not
        // happen.
        EXPECT_EQ(fake.view().navigations.back(), L"about:blank");
        EXPECT_TRUE(fake.view().closed);
        EXPECT_EQ(fake.view().runtimeDialogs, 0);
        EXPECT_EQ(fake.view().reentered, 0);
        if (c.answer != Answer::none) {
            EXPECT_EQ(question, L"Odejít ze stránky?");
            EXPECT_EQ(replies, 1u);
        }
        if (c.page == fakes::Leaving::letsGo) {
            // Below the 5 seconds given to a page that is silent. Had the shell waited for its
            // timer although the page agreed, the run would have taken longer than this.
            EXPECT_LT(took, 4s);  // never held for the page's answer
        }
        if (c.answer == Answer::stay || c.answer == Answer::closeBox) {
            EXPECT_TRUE(keptAfterStay);
            EXPECT_EQ(pageAfterStay, L"http://brikolt.localhost/");
            // No notice of any kind.
            EXPECT_EQ(textsAfterStay.find_first_not_of(L'\n'), std::wstring::npos) << narrow(textsAfterStay);
            EXPECT_TRUE(blankRefused);
        }
    }
}

// The task dialog of the window's thread once it shows, waiting up to
// `limit`; none once `window` has gone.
HWND waitForDialogFor(std::chrono::seconds limit, HWND window) {
    const auto until = std::chrono::steady_clock::now() + limit;
    // Ends early when the window has gone, because a close that needed no further question would
    // otherwise cost the full limit.
    while (std::chrono::steady_clock::now() < until && IsWindow(window)) {
        const HWND dialog = FindWindowW(L"#32770", nullptr);
        // A task dialog may show a moment before its title is set.
        if (dialog && IsWindowVisible(dialog) && GetWindowTextLengthW(dialog) > 0) return dialog;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// Runs once, on the window's thread, as the close's 5 s are up: the leave
// timer's WM_TIMER taken from the queue, before it is handled.
std::function<void()>& onLeaveTimer() {
    // Shared with the hook procedure, which cannot be given a context. It is set on the window's
    // thread before the close and emptied after each case.
    static std::function<void()> work;
    return work;
}

LRESULT CALLBACK watchLeaveTimer(int code, WPARAM removed, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removed == PM_REMOVE && message->message == WM_TIMER && message->wParam == 1) {
        // The function is taken out before it is called, so the next timer message finds nothing
        // and the work happens once. It runs ahead of the timer's own handling, as the hook sees
        // the message before the loop dispatches it.
        if (const auto work = std::exchange(onLeaveTimer(), {})) work();
    }
    return CallNextHookEx(nullptr, code, removed, lParam);
}

// A page that has not answered its beforeunload in 5 s is never closed
// without the user's word; its answer, whenever it comes, takes over.
TEST(WebViewBackend, APageThatDoesNotAnswerIsNeverClosedSilently) {
    // The two questions are told apart by their window titles. The first is the shell's own about
    // the silence, the second is asked on behalf of a page that objects.
    const std::wstring silence = L"Stránka neodpovídá. Zavřít okno i tak?", leave = L"Odejít ze stránky?";
    // When the page answers: never, as the 5 s are up, just before the
    // question about its silence opens, just after, or while it is open.
    enum class When { never, asDue, beforeQuestion, afterQuestion, whileAsked };
    enum class Button { first = 100, second = 101 };  // "Zavřít"/"Odejít", "Počkat"/"Zůstat"
    struct Case {
        const char* name;
        When when;
        fakes::Leaving answer;
        std::vector<Button> toSilence;  // the user's answers to the silence question
        std::optional<Button> toLeave;  // and to the page's own question
        bool closes;
    };
    // In the second row the user chooses to wait, and the page gets another 5 seconds before the
    // same question comes again. In the rows where the page answers while the first question is
    // open or about to open, that question has to disappear by itself.
    const std::vector<Case> cases = {
        {"silent, Zavřít", When::never, fakes::Leaving::hangs, {Button::first}, {}, true},
        {"silent, Počkat, asked again", When::never, fakes::Leaving::hangs, {Button::second, Button::first}, {}, true},
        {"objects as the time is up", When::asDue, fakes::Leaving::objects, {}, Button::second, false},
        {"objects before the question", When::beforeQuestion, fakes::Leaving::objects, {}, Button::first, true},
        {"objects just after the question", When::afterQuestion, fakes::Leaving::objects, {}, Button::second, false},
        {"objects while asked", When::whileAsked, fakes::Leaving::objects, {}, Button::second, false},
        {"lets go just after the question", When::afterQuestion, fakes::Leaving::letsGo, {}, {}, true},
        {"lets go while asked", When::whileAsked, fakes::Leaving::letsGo, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        std::vector<std::wstring> asked;
        std::vector<std::chrono::steady_clock::duration> askedAfter;
        bool presentWhenAsked = true, keptAfterStay = false;
        std::wstring pageAfterStay;
        HHOOK hook = nullptr;
        // The hook's thread goes on a little after the window has gone.
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            fakes::WebView* view = nullptr;
            fake.onWindowThread([&] {
                view = &fake.view();
                view->navigate(view->navigations.front());
                // The page starts out silent in every row. Its answer is given later through
                // answerLeaving, at the moment the row names.
                view->leaving = fakes::Leaving::hangs;
                const auto answer = [view, how = c.answer] { view->answerLeaving(how); };
                if (c.when == When::asDue) onLeaveTimer() = answer;
                // Posted from the hook, the answer comes one turn after the timer is handled. In
                // that turn the question is due but not yet open, so the answer has to cancel it;
                // the next branch posts twice and lands just behind the opening.
                if (c.when == When::beforeQuestion) onLeaveTimer() = [&fake, answer] { fake.post(answer); };
                if (c.when == When::afterQuestion)
                    onLeaveTimer() = [&fake, answer] { fake.post([&fake, answer] { fake.post(answer); }); };
                hook = SetWindowsHookExW(WH_GETMESSAGE, watchLeaveTimer, nullptr, GetCurrentThreadId());
            });
            auto since = std::chrono::steady_clock::now();
            fake.close();
            std::size_t silenceAnswers = 0;
            bool pageAnswered = false;
            // Answers whatever question appears until the window is gone. The loop does not assume
            // an order, it records the titles, and the checks after the run judge the sequence.
            while (IsWindow(fake.window())) {
                const HWND dialog = waitForDialogFor(20s, fake.window());
                if (!dialog) break;
                wchar_t title[128] = {};
                GetWindowTextW(dialog, title, 128);
                asked.emplace_back(title);
                askedAfter.push_back(std::chrono::steady_clock::now() - since);
                presentWhenAsked = presentWhenAsked && IsWindow(fake.window());
                if (asked.back() == silence && silenceAnswers < c.toSilence.size()) {
                    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(c.toSilence[silenceAnswers++]), 0);
                } else if (asked.back() == silence && c.when == When::whileAsked && !pageAnswered) {
                    pageAnswered = true;
                    fake.post([view, how = c.answer] { view->answerLeaving(how); });
                } else if (asked.back() == leave && c.toLeave) {
                    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(*c.toLeave), 0);
                } else if (asked.back() != silence && asked.back() != leave) {
                    ADD_FAILURE() << "an unexpected question: " << narrow(asked.back());
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                }
                if (!eventually([&] { return !IsWindow(dialog); })) {
                    ADD_FAILURE() << "the question stayed: " << narrow(asked.back());
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                }
                // A stop for a shell that keeps asking; none of the rows needs more than a few
                // questions.
                if (asked.size() > 8) {
                    ADD_FAILURE() << "asked again and again";
                    break;
                }
                // The clock starts again when a question has been answered, so the next entry in
                // the list measures the new waiting time only.
                since = std::chrono::steady_clock::now();
                if (asked.back() == leave && c.toLeave == Button::second) {
                    eventually([&] {
                        int answers = 0;
                        fake.onWindowThread([&] { answers = view->leaveAnswers; });
                        // The dialog's closing is not yet the end of the answer. Only when the
                        // runtime has read it is it certain that the page stays, so the state is
                        // checked after that.
                        return answers == 1;
                    });
                    fake.onWindowThread([&] {
                        keptAfterStay = IsWindow(fake.window()) && !view->closed;
                        pageAfterStay = view->source;
                        view->leaving = fakes::Leaving::letsGo;
                    });
                    fake.close();
                }
            }
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        if (hook) UnhookWindowsHookEx(hook);
        // A row whose timer did not fire would leave its function behind, holding references to
        // locals that are about to go. It must not be there for the next window.
        onLeaveTimer() = {};
        EXPECT_TRUE(fake.view().closed);
        EXPECT_TRUE(presentWhenAsked);
        EXPECT_EQ(fake.view().reentered, 0);
        const auto silenceAsked = static_cast<std::size_t>(std::count(asked.begin(), asked.end(), silence));
        const auto leaveAsked = static_cast<std::size_t>(std::count(asked.begin(), asked.end(), leave));
        // The page's own question is asked once if the page objects and not at all if it lets go
        // or stays silent. More than one would mean that the timer and the page's answer had each
        // opened a dialog.
        EXPECT_EQ(leaveAsked, c.answer == fakes::Leaving::objects ? 1u : 0u);
        if (c.when == When::never) {
            EXPECT_EQ(silenceAsked, c.toSilence.size());
            // Asked once the page has had its 5 s, and after "Počkat" another 5 s.
            for (const auto took : askedAfter) {
                // The wait is 5 seconds; the check allows a second less because the clock of this
                // thread starts only about when the close is asked for. Together with the count
                // above it shows that waiting was granted each time.
                EXPECT_GE(took, 4s);
            }
        }
        if (c.when == When::asDue || c.when == When::beforeQuestion) {
            EXPECT_EQ(silenceAsked, 0u);
        }
        if (c.when == When::whileAsked) {
            EXPECT_EQ(silenceAsked, 1u);
        }
        // The page's own question comes last; nothing is asked after it.
        if (leaveAsked) {
            EXPECT_EQ(asked.back(), leave);
        }
        if (!c.closes) {
            EXPECT_TRUE(keptAfterStay);
            EXPECT_EQ(pageAfterStay, L"http://brikolt.localhost/");
        }
    }
}

TEST(WebViewBackend, PageDialogsAreAnsweredInOurOwn) {
    // A row names the kind of script dialog and the button pressed, and then what the page's
    // script gets back. A cancelled prompt returns an empty text although something had been typed
    // into its field.
    struct Case {
        COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
        std::wstring message;
        int button;          // 100 on "OK", 101 on "Zrušit"; IDOK / IDCANCEL for prompt
        std::wstring typed;  // into prompt's field
        bool accepted;
        std::wstring text;
    };
    const std::vector<Case> cases = {
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Uloženo.", 100, {}, true, {}},
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Smazat zakázku?", 100, {}, true, {}},
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Smazat zakázku?", 101, {}, false, {}},
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"Jméno zákazníka:", IDOK, L"Dvořák", true, L"Dvořák"},
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"Jméno zákazníka:", IDCANCEL, L"Dvořák", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.message) + " " + std::to_string(c.button));
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        fakes::ScriptAnswer answer;
        std::wstring shown, initial;
        std::size_t replies = 0;
        bool answeredInTime = false;
        // Set as the hook's last step, behind the close, so that the locals it refers to are still
        // there for as long as it uses them.
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
            std::promise<void> answered;
            // The request is posted so that this thread can go on to find and answer the dialog.
            // The callback runs once the page has its answer, which is only after the button has
            // been pressed.
            fake.post([&] {
                fake.view().scriptDialog(c.kind, c.message, L"Novák", [&](const fakes::ScriptAnswer& a) {
                    answer = a;
                    answered.set_value();
                });
            });
            const HWND dialog = waitForDialog();
            if (dialog) {
                // The page's other events still come while the user answers.
                replies = pageEventsWhileAsked(fake);
                // Only the prompt has a field. Its initial content is read before it is
                // overwritten, which checks that the page's default text was put there.
                const bool prompt = c.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
                EnumChildWindows(
                    dialog,
                    [](HWND child, LPARAM data) -> BOOL {
                        wchar_t text[256] = {};
                        GetWindowTextW(child, text, 256);
                        *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&shown));
                if (prompt) {
                    wchar_t text[64] = {};
                    GetWindowTextW(GetDlgItem(dialog, shell::win32::promptFieldId), text, 64);
                    initial = text;
                    SetWindowTextW(GetDlgItem(dialog, shell::win32::promptFieldId), c.typed.c_str());
                }
                PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(c.button), 0);
            }
            // A page left waiting for good would hang the test.
            answeredInTime = answered.get_future().wait_for(10s) == std::future_status::ready;
            fake.close();
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        ASSERT_TRUE(answeredInTime);
        EXPECT_EQ(replies, 1u);
        EXPECT_EQ(fake.view().reentered, 0);
        EXPECT_TRUE(answer.raised);
        EXPECT_EQ(fake.view().runtimeDialogs, 0);
        EXPECT_NE(shown.find(c.message), std::wstring::npos) << narrow(shown);
        // An alert has a single button and its script learns nothing from it, so the accepted flag
        // and a cancel button are looked at only for the other kinds.
        if (c.kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT) {
            EXPECT_EQ(answer.accepted, c.accepted);
            EXPECT_NE(shown.find(L"Zrušit"), std::wstring::npos) << narrow(shown);
        }
        EXPECT_EQ(answer.text, c.text);
        if (c.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) {
            EXPECT_EQ(initial, L"Novák");
        }
    }
}

// The dialogs open on the window's thread.
int openDialogs(HWND window) {
    // The thread to look for and the count travel together in one pair. Dialogs of other threads
    // or programs are left out, so the number says how many questions this window has open.
    std::pair<DWORD, int> search{GetWindowThreadProcessId(window, nullptr), 0};
    EnumWindows(
        [](HWND top, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<std::pair<DWORD, int>*>(data);
            wchar_t name[16] = {};
            GetClassNameW(top, name, 16);
            if (IsWindowVisible(top) && std::wstring_view(name) == L"#32770" &&
                GetWindowThreadProcessId(top, nullptr) == s->first)
                ++s->second;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// The runtime asks when a page starts downloads in quick succession by
// itself; the user answers after the handler has returned.
TEST(WebViewBackend, SeveralDownloadsAPageStartsByItselfWaitForTheUser) {
    struct Case {
        const char* name;
        int button;  // 100 "Povolit", 101 "Zakázat", 0 the close box
        COREWEBVIEW2_PERMISSION_STATE state;
    };
    const std::vector<Case> cases = {
        {"Povolit", 100, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {"Zakázat", 101, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"close box", 0, COREWEBVIEW2_PERMISSION_STATE_DENY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        std::wstring title, shown;
        std::size_t replies = 0;
        std::atomic<bool> decidedWhileAsked{false};
        // The default state stands for no decision made. It differs from both expected results, so
        // a row without an answer cannot pass.
        COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
        BOOL saved = TRUE;
        bool decided = false;
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            std::promise<void> answered;
            std::future<void> answer = answered.get_future();
            fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
            fake.post([&] {
                fake.view().askPermission(L"https://crm.example.cz/",
                                          COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
                                          [&](const fakes::PermissionArgs& a) {
                                              state = a.state;
                                              saved = a.savesInProfile;
                                              answered.set_value();
                                          });
            });
            if (const HWND dialog = waitForDialog()) {
                // A wait of zero seconds only looks. At this point the question is open and
                // unanswered, and the page must not have been given a decision yet.
                decidedWhileAsked = answer.wait_for(0s) == std::future_status::ready;
                wchar_t text[128] = {};
                GetWindowTextW(dialog, text, 128);
                title = text;
                shown = windowTexts(dialog);
                replies = pageEventsWhileAsked(fake);
                // The close box has no command of its own, so 0 stands for a plain close message.
                // It has to count as a refusal.
                PostMessageW(dialog, c.button ? WM_COMMAND : WM_CLOSE, static_cast<WPARAM>(c.button), 0);
                decided = answer.wait_for(10s) == std::future_status::ready;
            }
            fake.close();
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        EXPECT_EQ(title, L"Stáhnout více souborů?");
        EXPECT_NE(shown.find(L"crm.example.cz"), std::wstring::npos) << narrow(shown);
        for (const wchar_t* label : {L"Povolit", L"Zakázat"})
            EXPECT_NE(shown.find(label), std::wstring::npos) << narrow(shown);
        EXPECT_FALSE(decidedWhileAsked);
        // The state and the saved flag are written by the callback, so they mean something only
        // once a decision has arrived.
        ASSERT_TRUE(decided);
        EXPECT_EQ(state, c.state);
        // Asked again next time, not kept in the profile.
        EXPECT_FALSE(saved);
        EXPECT_EQ(replies, 1u);
        EXPECT_EQ(fake.view().reentered, 0);
    }
}

// Questions come one at a time, the next once the one before is answered.
TEST(WebViewBackend, OneQuestionAtATime) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    std::vector<int> openAtOnce;
    std::atomic<int> answers{0};
    options.onStartup = [&](shell::Context*) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        // All three requests are made in one turn, before any dialog can open. The shell has to
        // put them in a line of its own, no matter that they are of different kinds.
        fake.post([&] {
            fakes::WebView& view = fake.view();
            view.askPermission(L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
                               [&](const fakes::PermissionArgs&) { ++answers; });
            view.scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Uloženo.", {},
                              [&](const fakes::ScriptAnswer&) { ++answers; });
            view.askPermission(L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
                               [&](const fakes::PermissionArgs&) { ++answers; });
        });
        for (int i = 0; i < 3; ++i) {
            const HWND dialog = waitForDialog();
            if (!dialog) break;
            // Let a second one open if it would.
            std::promise<void> turned;
            fake.post([&] { fake.post([&] { turned.set_value(); }); });
            turned.get_future().wait();
            // Counted after two turns of the queue, which is when a second dialog would have
            // opened. The list must therefore read 1, 1, 1.
            openAtOnce.push_back(openDialogs(fake.window()));
            PostMessageW(dialog, WM_CLOSE, 0, 0);
            // Answered before the next is looked for, however loaded the machine.
            eventually([&] { return !IsWindow(dialog) && answers == i + 1; });
        }
        fake.close();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    EXPECT_EQ(openAtOnce, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(answers, 3);
}

// The window goes while a page's question is open and another waits: both
// pages get their answer, none is left waiting on a deferral.
TEST(WebViewBackend, QuestionsOpenAsTheWindowGoesLeaveNoPageWaiting) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    // Filled by the callbacks while the window is going away and read here only after the hook has
    // finished.
    std::vector<fakes::ScriptAnswer> answers;
    std::promise<void> both;
    std::future<void> answered = both.get_future();
    bool asked = false, inTime = false;
    // The window goes before this hook's thread has seen the answers.
    std::promise<void> hookDone;
    options.onStartup = [&](shell::Context*) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        fake.post([&] {
            // The first of the two gets its dialog, the second waits behind it. They test
            // different paths at the end: one question has to be closed, the other answered
            // without having been shown.
            for (int i = 0; i < 2; ++i) {
                fake.view().scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Smazat zakázku?", {},
                                         [&](const fakes::ScriptAnswer& a) {
                                             answers.push_back(a);
                                             if (answers.size() == 2) both.set_value();
                                         });
            }
        });
        asked = waitForDialog() != nullptr;
        // As a page that never answers a close, or a failed web view, takes it.
        fake.onWindowThread([&] { DestroyWindow(fake.window()); });
        // Both pages were released in time. A deferral left open would keep a page's script
        // waiting for good, and here it would show as a timeout.
        inTime = answered.wait_for(10s) == std::future_status::ready;
        hookDone.set_value();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    hookDone.get_future().wait();
    EXPECT_TRUE(asked);
    ASSERT_TRUE(inTime);
    for (const fakes::ScriptAnswer& a : answers) {
        // The answers must have come through the ordinary way and count as refused, since nobody
        // agreed to anything.
        EXPECT_TRUE(a.raised);
        EXPECT_FALSE(a.accepted);
    }
}

TEST(WebViewBackend, WindowPlacementFitsTheWorkArea) {
    struct Case {
        RECT work;
        SIZE wanted, minimum;
        RECT frame;
        SIZE minimumKept;
    };
    // Each row is a work area, the wanted size, the wanted minimum, and the two results. On the
    // second monitor, 1320 is cut to the 1280 available, and of the 984 in height 860 are used,
    // leaving 62 above: 40 + 62 = 102. With no size given, 1600 x 900 yields 1200 x 675.
    const std::vector<Case> cases = {
        // Fits: kept, centred.
        {{0, 0, 1920, 1040}, {1320, 860}, {960, 620}, {300, 90, 1620, 950}, {960, 620}},
        // 125 % on a 1920 x 1080 screen: as high as the work area.
        {{0, 0, 1920, 1030}, {1650, 1075}, {1200, 775}, {135, 0, 1785, 1030}, {1200, 775}},
        // A 1366 x 768 laptop at 100 %.
        {{0, 0, 1366, 728}, {1320, 860}, {960, 620}, {23, 0, 1343, 728}, {960, 620}},
        // Even the minimum does not fit: the work area wins.
        {{0, 0, 800, 560}, {1320, 860}, {960, 620}, {0, 0, 800, 560}, {800, 560}},
        // A second monitor left of the first, the taskbar at its top.
        {{-1280, 40, 0, 1024}, {1320, 860}, {960, 620}, {-1280, 102, 0, 962}, {960, 620}},
        // No size given: three quarters of the work area.
        {{0, 0, 1600, 900}, {0, 0}, {0, 0}, {200, 112, 1400, 787}, {0, 0}},
    };
    for (const Case& c : cases) {
        // Works on plain rectangles and needs no window or monitor, so screens the test machine
        // does not have can be covered. Halves are rounded down: 225 left over in height puts the
        // top at 112.
        const RECT frame = shell::win32::placeInWorkArea(c.work, c.wanted);
        EXPECT_EQ((std::vector<LONG>{frame.left, frame.top, frame.right, frame.bottom}),
                  (std::vector<LONG>{c.frame.left, c.frame.top, c.frame.right, c.frame.bottom}));
        const SIZE minimum = shell::win32::minimumInWorkArea(c.work, c.minimum);
        EXPECT_EQ(minimum.cx, c.minimumKept.cx);
        EXPECT_EQ(minimum.cy, c.minimumKept.cy);
    }
}

TEST(WebViewBackend, OriginAndWebAddressChecks) {
    struct Case {
        std::wstring uri;
        bool own, web;
    };
    // Our origin is recognised without regard to case but needs the slash after the host. Without
    // that slash, a longer host beginning with ours would be accepted too. Another port or https
    // makes a different origin, and a bare scheme is no web address.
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

// ---- Pop-ups: windows of our own for a page's request for a new window.

shell::Options popUpOptions(Counts& counts) {
    // Which new windows are ours depends on the service's origin, so the pop-up tests add it to
    // the common options.
    shell::Options options = testOptions(counts);
    options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
    return options;
}

// The main page loads, then asks for a new window; the runtime's answer is
// awaited. What the args hold once read.
ComPtr<fakes::NewWindowArgs> requestAndWait(fakes::Runtime& fake, const std::wstring& uri,
                                            fakes::Features features = {}, bool user = true,
                                            bool* readInHandler = nullptr) {
    ComPtr<fakes::NewWindowArgs> args;
    fake.onWindowThread([&] {
        fakes::WebView& view = fake.view();
        // Only the first call loads the page. A test that has already navigated keeps the page it
        // is on.
        if (view.lastNavigationId == 0) view.navigate(view.navigations.front());
        // The flag belongs to this one request and is put back right after it, so whatever the
        // test does next counts as the user's again unless it says otherwise.
        view.userInitiated = user;
        args = view.requestWindow(uri, features);
        view.userInitiated = true;
        // Tells whether the answer was there when the handler returned. For a window of ours it
        // must not be, as the opener has to wait for a web view that is still being made.
        if (readInHandler) *readInHandler = args->answered();
    });
    eventuallyOnWindow(fake, [&] { return args->answered(); });
    return args;
}

// Compares every kind of request with the three possible outcomes. In all of them the runtime has
// to be told that the request was handled, as it would open a plain window of its own otherwise.
TEST(WebViewBackend, ANewWindowRequestOpensWhatTheRuleSays) {
    enum class Opens { ours, browser, nothing };
    struct Case {
        const char* name;
        std::wstring uri;
        bool user;
        fakes::Features features;
        Opens opens;
        std::vector<std::wstring> toDesktop;
    };
    // A requested size is what separates a script's pop-up from a link. The same foreign site goes
    // to the browser when it is a plain link and gets a window of ours when a size comes with it.
    const fakes::Features popUp{.hasSize = true, .width = 500, .height = 600};
    const std::vector<Case> cases = {
        {"the service's page", L"https://crm.example.cz/faktura/7", true, {}, Opens::ours, {}},
        {"a link to another site",
         L"https://example.org/clanek",
         true,
         {},
         Opens::browser,
         {L"https://example.org/clanek"}},
        {"a script's sign-in pop-up", L"https://login.example.org/", true, popUp, Opens::ours, {}},
        {"a blank window to write into", L"about:blank", true, popUp, Opens::ours, {}},
        {"mail", L"mailto:obchod@example.cz", true, {}, Opens::nothing, {L"mailto:obchod@example.cz"}},
        {"no gesture", L"https://crm.example.cz/reklama", false, popUp, Opens::nothing, {}},
        {"mail without a gesture", L"mailto:obchod@example.cz", false, {}, Opens::nothing, {}},
        {"a local file", L"file:///C:/Windows/win.ini", true, {}, Opens::nothing, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        ComPtr<fakes::NewWindowArgs> args;
        bool readInHandler = true, loaded = false, shown = false, menu = true;
        std::vector<std::wstring> popUpPages;
        options.onStartup = [&](shell::Context*) {
            args = requestAndWait(fake, c.uri, c.features, c.user, &readInHandler);
            if (c.opens == Opens::ours) {
                eventuallyOnWindow(fake, [&] {
                    // A blank window has no navigation to wait for, so its existence has to do.
                    // The others are complete once the runtime has begun their page.
                    return fake.popUps() == 1 && (c.uri == L"about:blank" || fake.popUp(0).lastNavigationId > 0);
                });
            }
            eventually([&] { return desktop.opened.size() >= c.toDesktop.size(); });
            fake.onWindowThread([&] {
                if (fake.popUps() == 0) return;
                // The list of the shell's own navigations in the pop-up, which has to be empty: if
                // the shell navigated there as well, the page would be loaded twice.
                popUpPages = fake.popUp(0).navigations;
                loaded = fake.popUp(0).source == c.uri;
                shown = IsWindowVisible(fake.popUpWindow(0)) != FALSE;
                menu = GetMenu(fake.popUpWindow(0)) != nullptr;
            });
            fake.close();
        };
        ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        ASSERT_TRUE(args);
        // Whatever the rule says, the runtime never opens a window of its own.
        EXPECT_TRUE(args->handled);
        EXPECT_TRUE(args->answered());
        EXPECT_EQ(fake.view().runtimeWindows, 0);
        EXPECT_EQ(desktop.opened, c.toDesktop);
        EXPECT_EQ(fake.popUps(), c.opens == Opens::ours ? 1u : 0u);
        EXPECT_EQ(static_cast<bool>(args->newWindow), c.opens == Opens::ours);
        if (c.opens != Opens::ours) continue;
        // The opener's scripts waited past the handler, until the new web view was set.
        EXPECT_FALSE(readInHandler);
        EXPECT_TRUE(args->readyWhenSet);
        // The page goes where it asked, by the runtime's navigation, not ours.
        EXPECT_TRUE(popUpPages.empty());
        if (c.uri != L"about:blank") {
            EXPECT_TRUE(loaded);
            EXPECT_TRUE(shown);
        }
        EXPECT_FALSE(menu);
        // The pop-up's web view gets the filter for our origin too, so a page in it cannot go
        // round the refusals of the main window.
        EXPECT_EQ(fake.popUp(0).filters.size(), 1u);
    }
}

// One click on the service's page, which then asks 15 times each for mail,
// a download and a window: one of each goes; the mail beyond it asks, the
// downloads wait for one question and go no further when refused, the
// windows open nothing. A key in the page is a new action, with its own one
// of each.
TEST(WebViewBackend, OneUserActionBringsAboutOneOfEach) {
    enum class From { page, frames };
    // Run once from the page and once from frames, because both have to draw on the same
    // allowance.
    for (const From from : {From::page, From::frames}) {
        SCOPED_TRACE(from == From::page ? "page" : "frames");
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        FakeDesktop desktop;
        std::vector<std::wstring> questions;
        std::size_t mailAfterClick = 0, popUpsAfterClick = 0;
        int savedAfterClick = 0, cancelledAfterClick = 0;
        const auto burst = [&](int times) {
            fakes::WebView& view = fake.view();
            // Mail, a download and a window take turns, so no kind can use up what belongs to
            // another. With 15 rounds, 14 of each are beyond the allowance.
            for (int i = 0; i < times; ++i) {
                if (from == From::page) view.navigate(L"mailto:obchod@example.cz");
                if (from == From::frames) view.navigateFrame(L"mailto:obchod@example.cz");
                view.download(L"C:\\nikde\\faktura.pdf");
                view.openWindow(L"https://crm.example.cz/faktura/7");
            }
        };
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                // The click: every request from here on has its activation.
                view.navigate(L"https://crm.example.cz/prehled");
                burst(15);
            });
            // The link question, then the downloads' one; both refused.
            for (int i = 0; i < 2; ++i) {
                const HWND dialog = waitForDialog();
                if (!dialog) break;
                wchar_t title[128] = {};
                GetWindowTextW(dialog, title, 128);
                questions.emplace_back(title);
                PostMessageW(dialog, WM_CLOSE, 0, 0);
                eventually([&] { return !IsWindow(dialog); });
            }
            // Of the 15 downloads one is saved and 14 are cancelled together by the single
            // refusal.
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.view().downloadsCancelled == 14; });
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] {
                mailAfterClick = desktop.opened.size();
                popUpsAfterClick = fake.popUps();
                savedAfterClick = fake.view().downloadsSaved;
                cancelledAfterClick = fake.view().downloadsCancelled;
                // A key that reaches the window: the user again.
                fake.controller().press(VK_DOWN, false);
                burst(1);
            });
            // The second user action brings each total to two without a further question.
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 2 && desktop.opened.size() == 2; });
            fake.close();
        };
        ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        ASSERT_EQ(questions.size(), 2u);
        EXPECT_TRUE(questions[0].starts_with(linkQuestionStart)) << narrow(questions[0]);
        EXPECT_EQ(questions[1], L"Stáhnout více souborů?");
        EXPECT_EQ(mailAfterClick, 1u);
        EXPECT_EQ(savedAfterClick, 1);
        EXPECT_EQ(cancelledAfterClick, 14);
        EXPECT_EQ(popUpsAfterClick, 1u);
        // One mail link for the click and one for the key. The other 14 ended with the refused
        // question and did not come back later.
        EXPECT_EQ(desktop.opened, std::vector<std::wstring>(2, L"mailto:obchod@example.cz"));
        EXPECT_EQ(fake.view().downloadsSaved, 2);
        EXPECT_EQ(fake.popUps(), 2u);
        EXPECT_EQ(fake.view().runtimeWindows, 0);
    }
}

// Closing the main window ends the program: a pop-up with unsaved work is
// asked first, over the pop-up, and "Zůstat" there keeps every window.
TEST(WebViewBackend, ClosingTheMainWindowAsksPopUpsFirst) {
    struct Case {
        const char* name;
        WPARAM popUpAnswer;  // 100 "Odejít", 101 "Zůstat"
        bool ends;
    };
    // Staying in the pop-up has to stop the whole close, with the main window not even asked.
    // Leaving it lets the close go on to the main window, whose own question follows.
    const std::vector<Case> cases = {{"Zůstat in the pop-up", 101, false}, {"Odejít in the pop-up", 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        std::vector<HWND> owners;
        HWND popUp = nullptr;
        bool bothKept = false, mainAskedAfterStay = true;
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            requestAndWait(fake, L"https://crm.example.cz/faktura/7");
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
            fake.onWindowThread([&] {
                popUp = fake.popUpWindow(0);
                // Both pages object, so each window that is asked brings up a question, and the
                // number of questions tells how far the close has come.
                fake.popUp(0).leaving = fakes::Leaving::objects;
                fake.view().leaving = fakes::Leaving::objects;
            });
            fake.close();
            // The pop-up's question, then, once it has gone, the main window's.
            for (WPARAM answer : {c.popUpAnswer, WPARAM{100}}) {
                const HWND dialog = waitForDialog();
                if (!dialog) break;
                // The owner shows which window a question belongs to. It has to lie over the page
                // it is about, or the user could not tell whose work is at stake.
                owners.push_back(GetWindow(dialog, GW_OWNER));
                PostMessageW(dialog, WM_COMMAND, answer, 0);
                eventually([&] { return !IsWindow(dialog); });
                // In the row that ends the program the loop goes round a second time for the main
                // window's question, and the steps below are left to the other row.
                if (c.ends) continue;
                eventually([&] {
                    int answers = 0;
                    fake.onWindowThread([&] { answers = fake.popUp(0).leaveAnswers; });
                    return answers == 1;
                });
                fake.onWindowThread([&] {
                    bothKept =
                        IsWindow(popUp) && IsWindow(fake.window()) && !fake.popUp(0).closed && !fake.view().closed;
                    const auto& asked = fake.view().navigations;
                    // A page is asked by sending it to the blank page, so a main view without that
                    // navigation has not been asked.
                    mainAskedAfterStay = std::find(asked.begin(), asked.end(), L"about:blank") != asked.end();
                    fake.popUp(0).leaving = fakes::Leaving::letsGo;
                    fake.view().leaving = fakes::Leaving::letsGo;
                });
                // Closes again, this time with both pages letting go, so that the run can end
                // without a question.
                fake.close();
                break;
            }
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        ASSERT_FALSE(owners.empty());
        EXPECT_EQ(owners.front(), popUp);
        if (c.ends) {
            ASSERT_EQ(owners.size(), 2u);
            EXPECT_EQ(owners.back(), fake.window());
            EXPECT_EQ(fake.view().leaveAnswers, 1);
        } else {
            EXPECT_EQ(owners.size(), 1u);
            EXPECT_TRUE(bothKept);
            EXPECT_FALSE(mainAskedAfterStay);
        }
        EXPECT_TRUE(fake.popUp(0).closed);
        EXPECT_TRUE(fake.view().closed);
    }
}

TEST(WebViewBackend, APopUpTakesItsSizeTitleAndCloseFromThePage) {
    struct Case {
        const char* name;
        fakes::Features features;
    };
    const std::vector<Case> cases = {{"size asked", {.hasSize = true, .width = 480, .height = 360}},
                                     {"nothing asked", {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        RECT mainFrame{}, frame{}, expected{};
        std::wstring title, emptyTitle;
        bool mainKept = false;
        runWith(fake, options, [&](shell::Context*) {
            requestAndWait(fake, L"https://crm.example.cz/faktura/7", c.features);
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
            fake.onWindowThread([&] {
                const HWND window = fake.popUpWindow(0);
                GetWindowRect(fake.window(), &mainFrame);
                GetWindowRect(window, &frame);
                const UINT dpi = GetDpiForWindow(window);
                RECT asked{0, 0, MulDiv(static_cast<int>(c.features.width), static_cast<int>(dpi), 96),
                           MulDiv(static_cast<int>(c.features.height), static_cast<int>(dpi), 96)};
                // The size a page asks for is that of its content. The frame and caption are added
                // for the window's DPI before the comparison, and no menu is counted, as pop-ups
                // have none.
                AdjustWindowRectExForDpi(&asked, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
                // Without a size in the request the pop-up is expected to be as large as the main
                // window.
                expected = c.features.hasSize ? asked : mainFrame;
                fake.popUp(0).setTitle(L"Faktura 7");
                wchar_t text[64] = {};
                GetWindowTextW(window, text, 64);
                title = text;
                // An empty page title must not leave the window without a name, so the program's
                // title takes its place.
                fake.popUp(0).setTitle(L"");
                GetWindowTextW(window, text, 64);
                emptyTitle = text;
                // The page closes itself, and only its own window goes. The main window and its
                // web view have to remain.
                fake.popUp(0).closeWindow();
            });
            eventuallyOnWindow(fake, [&] { return !IsWindow(fake.popUpWindow(0)); });
            fake.onWindowThread([&] { mainKept = IsWindow(fake.window()) && !fake.view().closed; });
        });
        EXPECT_EQ(frame.right - frame.left, expected.right - expected.left);
        EXPECT_EQ(frame.bottom - frame.top, expected.bottom - expected.top);
        // Over its opener.
        EXPECT_LE(std::abs((frame.left + frame.right) - (mainFrame.left + mainFrame.right)), 2);
        // The sums of opposite edges are twice the centre, so the allowed difference of 2 is one
        // pixel, enough for the rounding of halves.
        EXPECT_LE(std::abs((frame.top + frame.bottom) - (mainFrame.top + mainFrame.bottom)), 2);
        EXPECT_EQ(title, L"Faktura 7");
        EXPECT_EQ(emptyTitle, L"Brikolt");
        EXPECT_TRUE(fake.popUpController(0).closed);
        EXPECT_TRUE(mainKept);
    }
}

// Both rows end in the same way: the request is answered, no window is left, and the page is
// untouched. The opener must get its answer even if the creation failed, or its script would stay
// held.
TEST(WebViewBackend, ADroppedFileOrAWindowThatCannotBeMadeOpensNothing) {
    struct Case {
        const char* name;
        bool drop;
        HRESULT creation;
    };
    const std::vector<Case> cases = {{"a file dropped outside a drop zone", true, S_OK},
                                     {"the web view cannot be made", false, E_OUTOFMEMORY}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        ComPtr<fakes::NewWindowArgs> args;
        std::wstring pageBefore, pageAfter;
        std::size_t navigationsBefore = 0, navigationsAfter = 0, windowsLeft = 0;
        runWith(fake, options, [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                view.navigate(L"https://crm.example.cz/doklady");
                pageBefore = view.source;
                // The identifier of the last navigation grows with each one, so an equal number
                // afterwards means that the page was not even reloaded.
                navigationsBefore = view.lastNavigationId;
                fake.environment->controllerResult = c.creation;
                args = c.drop ? view.dropFile(L"file:///C:/Users/jana/Documents/faktura.pdf")
                              : view.requestWindow(L"https://crm.example.cz/faktura/7");
            });
            eventuallyOnWindow(fake, [&] { return args->answered(); });
            fake.onWindowThread([&] {
                pageAfter = fake.view().source;
                navigationsAfter = fake.view().lastNavigationId;
                // A window may have been made before its web view failed. What counts is that none
                // of them still exists, so the live ones are counted and not the attempts.
                for (std::size_t i = 0; i < fake.popUps(); ++i) windowsLeft += IsWindow(fake.popUpWindow(i)) ? 1 : 0;
                // The failure was meant for the one pop-up only, and the fake is put back to
                // normal before the run ends.
                fake.environment->controllerResult = S_OK;
            });
        });
        ASSERT_TRUE(args);
        EXPECT_TRUE(args->handled);
        EXPECT_FALSE(args->newWindow);
        EXPECT_EQ(fake.view().runtimeWindows, 0);
        EXPECT_EQ(windowsLeft, 0u);
        // The page stays as it was.
        EXPECT_EQ(pageAfter, pageBefore);
        EXPECT_EQ(navigationsAfter, navigationsBefore);
    }
}

// The window has to go out of sight but stay alive until the file is complete, because the
// download belongs to its web view and closing that would end it.
TEST(WebViewBackend, APopUpWhosePageIsADownloadHidesUntilItEnds) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    fakes::Runtime fake;
    bool shownWhileDownloading = true, keptWhileDownloading = false, goneAfter = false;
    // Handled: the hidden pop-up shows no list of its own.
    BOOL popUpHandled = FALSE;
    int openerDialogs = 0;
    runWith(fake, options, [&](shell::Context*) {
        // A blank window the opener sends to the invoice, whose answer is a file.
        requestAndWait(fake, L"about:blank", {.hasSize = true, .width = 400, .height = 300});
        // The window exists a little before its events are connected. Sending it to the file
        // earlier would go past the shell unnoticed.
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && fake.popUp(0).navigationStarting.handler; });
        fake.onWindowThread([&] {
            fakes::WebView& popUp = fake.popUp(0);
            popUp.navigateToDownload(L"https://crm.example.cz/faktura/7.pdf", L"C:\\Users\\jana\\Downloads\\7.pdf");
            popUpHandled = popUp.lastDownload->handled;
        });
        // Out of the handlers, a turn of the loop later.
        std::promise<void> turned;
        fake.post([&] { fake.post([&] { turned.set_value(); }); });
        turned.get_future().wait();
        fake.onWindowThread([&] {
            shownWhileDownloading = IsWindowVisible(fake.popUpWindow(0)) != FALSE;
            keptWhileDownloading = IsWindow(fake.popUpWindow(0)) && !fake.popUpController(0).closed;
            // The download list is opened in the opener instead, since a list in the hidden window
            // could not be seen.
            openerDialogs = fake.view().downloadDialogs;
            // Finishing the operation is what lets the pop-up go; nothing else in the test asks
            // for it.
            fake.popUp(0).lastDownload->operation->finish(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
        });
        goneAfter = eventuallyOnWindow(fake, [&] { return !IsWindow(fake.popUpWindow(0)); });
    });
    EXPECT_FALSE(shownWhileDownloading);
    EXPECT_TRUE(keptWhileDownloading);
    EXPECT_TRUE(popUpHandled);
    EXPECT_EQ(openerDialogs, 1);
    EXPECT_TRUE(goneAfter);
    EXPECT_TRUE(fake.popUpController(0).closed);
}

TEST(WebViewBackend, KeysActInTheWindowTheyArePressedIn) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    // The menu entry is written before the run has a context to give, and it is clicked on the
    // window's thread. The pointer is therefore filled in by the hook and read through an atomic.
    std::atomic<shell::Context*> context{nullptr};
    // The program's reload, as its menu has it.
    options.menu.items[2].submenu[0].click = [&](const shell::MenuItem&) {
        ++counts.reload;
        shell::reload(context.load());
    };
    fakes::Runtime fake;
    int popUpReloads = 0, mainReloads = 0;
    std::vector<std::string> swallowed;
    runWith(fake, options, [&](shell::Context* ctx) {
        context = ctx;
        requestAndWait(fake, L"https://crm.example.cz/faktura/7");
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
        fake.onWindowThread([&] { fake.popUpController(0).press('R', true); });
        // The click has run when the counter shows it, but the reload it asked for is handled on
        // the window's thread. The next turn there reads it.
        eventually([&] { return counts.reload.load() == 1; });
        fake.onWindowThread([&] {
            // The program's reload names only its context and no window. It has to reach the
            // window whose shortcut was pressed, so the pop-up is reloaded and the main page is
            // not.
            popUpReloads = fake.popUp(0).reloads;
            mainReloads = fake.view().reloads;
            // Editing keys stay the page's, in every window: the runtime
            // keeps them with its browser keys off.
            for (const UINT key : {'C', 'X', 'V', 'A', 'Z'}) {
                // A press that returns true was taken by the shell and would not reach the page.
                // The names of such keys are collected, so that a failure says which key in which
                // window.
                if (fake.controller().press(key, true)) swallowed.push_back("main " + std::string(1, char(key)));
                if (fake.popUpController(0).press(key, true))
                    swallowed.push_back("pop-up " + std::string(1, char(key)));
            }
        });
    });
    EXPECT_EQ(popUpReloads, 1);
    EXPECT_EQ(mainReloads, 0);
    // The first name is read only when the check fails, and the list is then not empty.
    EXPECT_TRUE(swallowed.empty()) << swallowed.front();
    EXPECT_FALSE(fake.popUp(0).settings->values["browserKeys"]);
}

// ---- Notifications: ours to show, so that a click finds its window.

TEST(WebViewBackend, AClickedNotificationBringsItsWindowToTheFront) {
    // Each row names the runtime, the window the notification comes from, and whether the page has
    // closed it before the click. Only a notification that is ours and still open can bring its
    // window back.
    struct Case {
        const char* name;
        fakes::Profile profile;
        bool popUp;
        // The page closes its notification before the user clicks.
        bool closedByPage;
    };
    const std::vector<Case> cases = {
        {"the main window", fakes::Profile::current, false, false},
        {"a pop-up", fakes::Profile::current, true, false},
        {"a notification the page closed", fakes::Profile::current, false, true},
        {"a runtime without the event", fakes::Profile::runtime122, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool ours = c.profile == fakes::Profile::current;
        // Decides what the rest of the row expects. Without the runtime's event the shell has
        // nothing to show or to click, and a notification closed by its page has nothing left to
        // report a click to.
        const bool clickable = ours && !c.closedByPage;
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake(c.profile);
        ComPtr<fakes::Notification> earlier, latest;
        HWND window = nullptr, browser = nullptr;
        bool minimised = false, iconic = true;
        HWND foreground = nullptr, active = nullptr, focus = nullptr;
        // Points into the fake, which outlives the run, so the count of the runtime's own
        // notifications can still be read afterwards.
        fakes::WebView* view = nullptr;
        runWith(fake, options, [&](shell::Context*) {
            if (c.popUp) {
                requestAndWait(fake, L"https://crm.example.cz/faktura/7");
                eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
            }
            fake.onWindowThread([&] {
                if (fake.view().lastNavigationId == 0) fake.view().navigate(fake.view().navigations.front());
                view = c.popUp ? &fake.popUp(0) : &fake.view();
                window = c.popUp ? fake.popUpWindow(0) : fake.window();
                browser = (c.popUp ? fake.popUpController(0) : fake.controller()).browser->handle();
                earlier = view->notify(L"Nová objednávka", L"Objednávka 12 čeká na schválení");
                latest = view->notify(L"Připomínka", L"");
                // The later notification has taken the place of the first by now, so this closes
                // the one the click would belong to.
                if (c.closedByPage) latest->closeByPage();
                // Minimised, so that bringing the window to the front takes a visible change and
                // the result cannot be mistaken for the state before.
                ShowWindow(window, SW_MINIMIZE);
                minimised = IsIconic(window) != FALSE;
            });
            // The balloon's click as the notification area reports it, then
            // a mark behind it in the same queue.
            std::atomic<bool> delivered{false};
            PostMessageW(window, shell::win32::notificationIconMessage, shell::win32::notificationIconId,
                         NIN_BALLOONUSERCLICK);
            fake.post([&] { delivered = true; });
            // The mark was posted behind the click, so once it has run the click has been handled,
            // and the window's state may be read even in the rows where nothing is meant to
            // happen.
            EXPECT_TRUE(eventually([&] { return delivered.load(); }));
            fake.onWindowThread([&] {
                iconic = IsIconic(window) != FALSE;
                foreground = GetForegroundWindow();
                active = GetActiveWindow();
                focus = GetFocus();
            });
        });
        ASSERT_TRUE(minimised);
        ASSERT_TRUE(latest && earlier);
        // With the event the shell shows both notifications itself and the runtime shows none. On
        // the older runtime both are left to it.
        EXPECT_EQ(view->runtimeNotifications, ours ? 0 : 2);
        if (!ours) {
            // With no events raised and the window still minimised, the message for the click was
            // ignored, as it belonged to nothing that the shell had shown.
            EXPECT_TRUE(latest->events.empty());
            EXPECT_TRUE(iconic);
            continue;
        }
        // The balloon shows one at a time: the one replaced is closed for its page.
        EXPECT_EQ(earlier->events, (std::vector<std::wstring>{L"show", L"close"}));
        EXPECT_EQ(latest->events,
                  clickable ? (std::vector<std::wstring>{L"show", L"click"}) : (std::vector<std::wstring>{L"show"}));
        // The window is restored by a click that counts and stays minimised after one on a
        // notification already closed.
        EXPECT_EQ(iconic, !clickable);
        if (!clickable) continue;
        EXPECT_EQ(foreground, window);
        EXPECT_EQ(active, window);
        // Being in front is not enough: the focus has to be back in the page, so that the user can
        // type there without clicking first.
        EXPECT_EQ(focus, browser);
    }
}

}  // namespace
