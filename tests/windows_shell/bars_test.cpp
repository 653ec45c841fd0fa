// The Win32 backend against the fakes. The bars above the page: their look by kind, and the bar of a page outside the
// service.

#include "backend_fixture.h"

namespace webview_test {
namespace {

// A bar across the top of the window as the user sees it: its text, the
// colours it gives its label, and its icon's pixels at the bar's DPI.
struct BarLook {
    std::wstring text;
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
    if (info.hbmColor && GetObjectW(info.hbmColor, sizeof bitmap, &bitmap)) {
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = bitmap.bmWidth;
        format.bmiHeader.biHeight = -bitmap.bmHeight;
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        pixels.resize(static_cast<std::size_t>(bitmap.bmWidth) * static_cast<std::size_t>(bitmap.bmHeight));
        const HDC screen = GetDC(nullptr);
        GetDIBits(screen, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &format, DIB_RGB_COLORS);
        ReleaseDC(nullptr, screen);
    }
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
    const int size = GetSystemMetricsForDpi(SM_CXSMICON, dpi);
    HICON icon = nullptr;
    if (!load || FAILED(load(nullptr, name, size, size, &icon))) return {};
    std::vector<DWORD> pixels = iconPixels(icon);
    DestroyIcon(icon);
    return pixels;
}

// The bars `window` shows now; read on the window's thread.
std::vector<BarLook> visibleBars(HWND window) {
    std::vector<BarLook> bars;
    for (HWND bar = nullptr; (bar = FindWindowExW(window, bar, L"BrikoltNoticeBar", nullptr));) {
        if (!IsWindowVisible(bar)) continue;
        BarLook look;
        look.dpi = GetDpiForWindow(bar);
        for (HWND child = nullptr; (child = FindWindowExW(bar, child, L"STATIC", nullptr));) {
            if ((GetWindowLongW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
                look.icon = iconPixels(reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0)));
                continue;
            }
            wchar_t text[512] = {};
            GetWindowTextW(child, text, 512);
            look.text = text;
            const HDC dc = GetDC(child);
            const auto given = reinterpret_cast<HBRUSH>(
                SendMessageW(bar, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child)));
            LOGBRUSH brush{};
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

void expectKind(const BarLook& bar, const BarKindLook& kind) {
    SCOPED_TRACE(kind.name);
    EXPECT_EQ(bar.background, kind.background);
    EXPECT_EQ(bar.foreground, kind.foreground);
    EXPECT_FALSE(bar.icon.empty());
    EXPECT_EQ(bar.icon, systemIconPixels(kind.icon, bar.dpi));
}

// Each bar in the look of its kind: a foreign site over https informs; one
// over plain http, and the notices about a page whose process ended, warn.
TEST(WebViewBackend, BarsLookTheirKind) {
    struct Case {
        const char* name;
        std::function<void(fakes::WebView&)> act;
        std::wstring text;
        const BarKindLook& kind;
    };
    const auto crash = [](fakes::WebView& view) {
        view.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED);
    };
    const std::vector<Case> cases = {
        {"a foreign site over https", [](fakes::WebView& view) { view.navigate(L"https://login.example.com/"); },
         L"Jiný web: login.example.com", infoBar},
        {"a foreign site over http", [](fakes::WebView& view) { view.navigate(L"http://login.example.com/"); },
         L"Jiný web: login.example.com – připojení není zabezpečené", warningBar},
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
        ASSERT_EQ(bars.size(), 1u);
        EXPECT_EQ(bars[0].text, c.text);
        expectKind(bars[0], c.kind);
    }
}

// The user makes the text bigger while the window runs: the bars take the
// new message font and grow to fit it, the page below them; back to the
// old size, so do they.
TEST(WebViewBackend, BarsFollowTheTextSizeChangedWhileRunning) {
    Counts counts;
    shell::Options options = testOptions(counts);
    options.service = {.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};
    fakes::Runtime fake;
    struct Seen {
        LONG font = 0, bar = 0, page = 0;
    };
    std::vector<Seen> seen;  // before, bigger, restored
    const auto look = [&] {
        const HWND bar = FindWindowExW(fake.window(), nullptr, L"BrikoltNoticeBar", nullptr);
        const HWND label = childWithText(bar, L"Jiný web: login.example.com");
        Seen now;
        LOGFONTW font{};
        if (label && GetObjectW(reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)), sizeof font, &font))
            now.font = std::abs(font.lfHeight);
        RECT area{};
        if (bar) GetClientRect(bar, &area);
        now.bar = area.bottom;
        now.page = fake.controller().bounds.top;
        seen.push_back(now);
    };
    const auto textSize = [&](const NONCLIENTMETRICSW& metrics) {
        NONCLIENTMETRICSW set = metrics;
        SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof set, &set, 0);
        SendMessageW(fake.window(), WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS,
                     reinterpret_cast<LPARAM>(L"WindowMetrics"));
    };
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            fake.view().navigate(L"https://login.example.com/");
            look();
            NONCLIENTMETRICSW metrics{};
            metrics.cbSize = sizeof metrics;
            SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
            NONCLIENTMETRICSW bigger = metrics;
            bigger.lfMessageFont.lfHeight *= 3;
            textSize(bigger);
            look();
            textSize(metrics);
            look();
        });
    });
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_GT(seen[0].font, 0);
    EXPECT_GT(seen[1].font, seen[0].font);
    EXPECT_GT(seen[1].bar, seen[0].bar);
    for (const Seen& s : seen) EXPECT_EQ(s.page, s.bar);
    EXPECT_EQ(seen[2].font, seen[0].font);
    EXPECT_EQ(seen[2].bar, seen[0].bar);
}

// A newer runtime installed while the window runs: the user hears that
// the next start takes it, in an informing bar that outlasts the page's
// documents (and a busy spell's end) until the user closes it; pages go on
// as they were.
TEST(WebViewBackend, ARuntimeUpdateIsToldUntilTheUserClosesIt) {
    const std::wstring told =
        L"Je připravena aktualizace webového jádra s\u00A0opravami zabezpečení. Použije se při příštím spuštění "
        L"Brikoltu.";
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    bool listened = false;
    std::vector<BarLook> shown, afterNextPage;
    bool closed = false;
    int reloads = -1;
    std::size_t navigations = 0;
    runWith(fake, options, [&](shell::Context*) {
        fake.onWindowThread([&] {
            fake.view().navigate(fake.view().navigations.front());
            navigations = fake.view().navigations.size();
            fake.view().failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
            listened = fake.environment->newVersionInstalled();
        });
        eventuallyOnWindow(fake, [&] {
            const std::vector<BarLook> bars = visibleBars(fake.window());
            return !bars.empty() && bars[0].text == told;
        });
        // The busy page answers again: its notice had gone already.
        fake.onWindowThread([&] { fake.view().answerAgain(); });
        std::promise<void> answered;
        fake.post([&] { fake.post([&] { answered.set_value(); }); });
        answered.get_future().wait();
        fake.onWindowThread([&] {
            shown = visibleBars(fake.window());
            fake.view().navigate(L"http://brikolt.localhost/#dalsi");
            afterNextPage = visibleBars(fake.window());
            if (const HWND close = childWithText(fake.window(), L"Zavřít")) SendMessageW(close, BM_CLICK, 0, 0);
            closed = visibleBars(fake.window()).empty();
            reloads = fake.view().reloads + static_cast<int>(fake.view().navigations.size() - navigations);
        });
    });
    EXPECT_TRUE(listened);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, told);
    expectKind(shown[0], infoBar);
    ASSERT_EQ(afterNextPage.size(), 1u);
    EXPECT_EQ(afterNextPage[0].text, told);
    EXPECT_TRUE(closed);
    EXPECT_EQ(reloads, 0);
    EXPECT_EQ(fake.environment->created, 1);
}

// Top-level pages outside the service get a bar naming their host; it never
// stops them, so an identity provider's sign-in works in the window.
TEST(WebViewBackend, AForeignSiteShowsItsHostAndTheWayBackToTheService) {
    const std::wstring foreignText = L"Jiný web: login.example.com";
    struct Case {
        const char* name;
        std::vector<std::wstring> before;  // pages shown before the foreign one
        std::wstring back;                 // where "Zpět do služby" goes
    };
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
        bool barOnService = true, loaded = false, barOnForeign = false, barNamed = false, insecureSaid = false,
             barAfterBack = true;
        LONG pageTop = -1, pageTopUnderBar = -1, pageTopAfterBack = -1;
        std::vector<std::wstring> openedFromBar;
        std::wstring navigatedBack;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                view.navigate(view.navigations.front());
                for (const std::wstring& page : c.before) view.navigate(page);
                barOnService = windowTexts(fake.window()).find(L"Jiný web") != std::wstring::npos;
                pageTop = fake.controller().bounds.top;
                loaded = view.navigate(L"https://login.example.com/authorize?client_id=crm");
                barOnForeign = windowTexts(fake.window()).find(foreignText + L"\n") != std::wstring::npos;
                // A screen reader hears the bar's own name: its window's text.
                const HWND named = childWithText(fake.window(), L"Jiný web");
                barNamed = named && IsWindowVisible(named) && childWithText(named, foreignText) != nullptr;
                pageTopUnderBar = fake.controller().bounds.top;
                view.navigate(L"http://login.example.com/authorize?client_id=crm");
                insecureSaid = windowTexts(fake.window()).find(foreignText + L" – připojení není zabezpečené") !=
                               std::wstring::npos;
                if (const HWND open = childWithText(fake.window(), L"Otevřít v\u00A0prohlížeči"))
                    SendMessageW(open, BM_CLICK, 0, 0);
                openedFromBar = desktop.opened;
                const std::size_t before = view.navigations.size();
                if (const HWND back = childWithText(fake.window(), L"Zpět do služby"))
                    SendMessageW(back, BM_CLICK, 0, 0);
                if (view.navigations.size() > before) navigatedBack = view.navigations.back();
            });
            // The page was asked whether it may be left; the navigation goes on from the loop.
            std::promise<void> settled;
            fake.post([&] { fake.post([&] { settled.set_value(); }); });
            settled.get_future().wait();
            fake.onWindowThread([&] {
                barAfterBack = windowTexts(fake.window()).find(L"Jiný web") != std::wstring::npos;
                pageTopAfterBack = fake.controller().bounds.top;
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_FALSE(barOnService);
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(barOnForeign);
        EXPECT_TRUE(barNamed);
        EXPECT_GT(pageTopUnderBar, pageTop);  // the page makes room for the bar
        EXPECT_TRUE(insecureSaid);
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
    const std::wstring foreign = L"Jiný web: login.example.com";
    const std::wstring unknown = L"Stránka neznámého původu";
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
        bool went = !c.lastGoes, browserButton = !c.browserButton;
        std::wstring texts;
        std::vector<BarLook> bars;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                for (const std::wstring& page : c.pages) went = view.navigate(page);
                texts = windowTexts(fake.window());
                browserButton = childWithText(fake.window(), L"Otevřít v\u00A0prohlížeči") != nullptr &&
                                IsWindowVisible(childWithText(fake.window(), L"Otevřít v\u00A0prohlížeči"));
                bars = visibleBars(fake.window());
                // Closed from the service's page, which lets go when asked: a page the fake
                // is already showing again would not be asked at all.
                view.navigate(service);
            });
            fake.close();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
        EXPECT_EQ(went, c.lastGoes);
        const bool anyBar =
            texts.find(L"Jiný web") != std::wstring::npos || texts.find(L"Stránka ") != std::wstring::npos;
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

}  // namespace
}  // namespace webview_test
