// The Win32 backend against the fakes. A page of the service that cannot be loaded: our notice in place of the
// runtime's page, the way back from the insecure one, and the retries.

#include "backend_fixture.h"

namespace webview_test {
namespace {

// Runs the window with the fakes and the test's retry signals.
shell::Error runWithSignals(fakes::Runtime& fake, fakes::RetrySignals& signals, shell::Options& options,
                            const std::function<void()>& script) {
    options.onStartup = [&](shell::Context*) {
        script();
        fake.close();
    };
    return shell::win32::runWindow(options, fake.runtime(), shell::win32::systemDesktop(), signals.signals());
}

// The unreachable server's notice names it, whoever is at fault (see the test of the causes below).
constexpr std::string_view offlineText = "<b id=\"srv\">https://crm.example.cz</b>";

constexpr std::string_view insecureText = "není bezpečné";

TEST(WebViewBackend, AServicePageThatCannotBeLoadedShowsOurNotice) {
    enum class Shown { offline, insecure, nothing };
    struct Case {
        const char* name;
        std::wstring uri;
        COREWEBVIEW2_WEB_ERROR_STATUS status;
        Shown shown;
        std::wstring from = L"https://crm.example.cz/prehled";
        // refused: by the shell, before the network; nothing: no content at all (204, window.stop())
        enum { loads, refused, downloads, nothing } how = loads;
    };
    const std::wstring failed = L"https://crm.example.cz/objednavky?id=7&x=*#radek";
    // Our own pages first: a page of the service cannot go there.
    const std::vector<Case> cases = {
        {"our own page", L"http://brikolt.localhost/nic", COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, Shown::nothing,
         L"http://brikolt.localhost/"},
        {"cannot connect", failed, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, Shown::offline},
        {"name not resolved", failed, COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, Shown::offline},
        {"timeout", failed, COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, Shown::offline},
        {"connection reset", failed, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, Shown::offline},
        {"no network", failed, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, Shown::offline},
        // A proxy that wants a sign-in the runtime could not give fails the
        // navigation with a status of its own, before any sign-in event
        // (https://github.com/MicrosoftEdge/WebView2Feedback/issues/2532).
        {"proxy sign-in refused", failed, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_PROXY_AUTHENTICATION_REQUIRED,
         Shown::offline},
        {"server sign-in refused", failed, COREWEBVIEW2_WEB_ERROR_STATUS_VALID_AUTHENTICATION_CREDENTIALS_REQUIRED,
         Shown::nothing},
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
            now.armed = signals.armed();
            seen.push_back(now);
        }
        // Done, or the close would ask about them first.
        fake.onWindowThread([&] { fake.view().finishDownloads(); });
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
        EXPECT_EQ(s.navigations, 1u);
        EXPECT_EQ(s.to, c.uri);
        EXPECT_NE(s.page.find("Brikolt"), std::string::npos);
        EXPECT_EQ(s.page.find("<script"), std::string::npos);
        if (c.shown == Shown::offline) {
            EXPECT_NE(s.page.find(offlineText), std::string::npos) << s.page;
            EXPECT_NE(s.page.find("href=\"https://crm.example.cz/objednavky?id=7&amp;x=*#radek\">Zkusit znovu</a>"),
                      std::string::npos)
                << s.page;
            EXPECT_TRUE(s.armed);
        } else {
            EXPECT_NE(s.page.find(insecureText), std::string::npos) << s.page;
            EXPECT_EQ(s.page.find("Zkusit znovu"), std::string::npos);
            EXPECT_FALSE(s.armed);
        }
    }
}

// The insecure notice leads back a step to the page before, when that is a
// page of the network: back on our own the service would be asked again.
TEST(WebViewBackend, TheInsecureNoticeLeadsBackToThePageBefore) {
    const std::wstring failed = L"https://crm.example.cz/objednavky", before = L"https://crm.example.cz/prehled";
    struct Case {
        const char* name;
        std::vector<std::wstring> pages;  // loaded after our first page, in order
        std::wstring back;                // where "Zpět" leads; empty: no "Zpět"
        bool canGoBack = true;            // the runtime's history has an entry before the notice
    };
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
        EXPECT_EQ(navigations, 0u);
    }
}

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
        const auto showsNotice = [&] {
            return fake.view().source == failed && fake.view().page.find(offlineText) != std::string::npos;
        };
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            // What the network gives the shell's own loads.
            view.onNavigate = [&](const std::wstring& uri) {
                view.navigate(uri, up, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT);
            };
            view.navigate(view.navigations.front());
            view.navigate(L"https://crm.example.cz/prehled");
            view.navigate(failed, false, COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED);
        });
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
        attempts = navigations() - before;
        // No more retries once it has: no timer, and a change that has
        // reached the window's thread loads nothing.
        const std::size_t loaded = navigations();
        retriesAfterLoad = fire();
        signals.networkChanged();
        std::atomic<bool> settled{false};
        fake.post([&] { settled = true; });
        eventually([&] { return settled.load(); });
        retriesAfterLoad = retriesAfterLoad || navigations() != loaded;
        delays = signals.delays();
    });
    ASSERT_EQ(err, "");
    EXPECT_EQ(notices, 5);
    EXPECT_EQ(delays, (std::vector<seconds>{seconds(5), seconds(10), seconds(30), seconds(60), seconds(60)}));
    EXPECT_EQ(backs, 1);
    EXPECT_TRUE(reachedAfterChange);
    EXPECT_EQ(attempts, 1u);
    EXPECT_FALSE(retriesAfterLoad);
}

// The notice names whose fault it is: the computer's connection (no network,
// a name not resolved, the way lost) or a server that does not answer.
TEST(WebViewBackend, TheNoticeNamesTheConnectionOrTheServiceAndLoadsOnceWhenTheNetworkReturns) {
    constexpr std::string_view connection = "Zkontrolujte připojení k\u00A0internetu.";
    constexpr std::string_view service = "teď neodpovídá. Zkuste to prosím za chvíli.";
    const struct {
        COREWEBVIEW2_WEB_ERROR_STATUS status;
        bool network;
        std::string_view text;
    } cases[] = {
        {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, true, service},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_RESET, true, service},
        {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, true, service},
        {COREWEBVIEW2_WEB_ERROR_STATUS_HOST_NAME_NOT_RESOLVED, true, connection},
        {COREWEBVIEW2_WEB_ERROR_STATUS_DISCONNECTED, true, connection},
        {COREWEBVIEW2_WEB_ERROR_STATUS_SERVER_UNREACHABLE, true, connection},
        {COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, false, connection},
        {COREWEBVIEW2_WEB_ERROR_STATUS_TIMEOUT, false, connection},
    };
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    fakes::RetrySignals signals;
    const std::wstring failed = L"https://crm.example.cz/objednavky";
    std::vector<std::string> pages;
    std::size_t loadsAfterChanges = 0;
    const shell::Error err = runWithSignals(fake, signals, options, [&] {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        for (const auto& c : cases) {
            signals.available = c.network;
            fake.onWindowThread([&] {
                fake.view().page.clear();
                fake.view().navigate(L"https://crm.example.cz/prehled");
                fake.view().navigate(failed, false, c.status);
            });
            std::string page;
            eventuallyOnWindow(fake, [&] {
                page = fake.view().page;
                return !page.empty();
            });
            pages.push_back(page);
        }
        // The system reports the network back twice in a row, before the
        // runtime has told of the load the first report started.
        signals.available = true;
        std::size_t before = 0;
        fake.onWindowThread([&] {
            fake.view().onNavigate = [&](const std::wstring& uri) { fake.view().navigate(uri); };
            before = fake.view().navigations.size();
        });
        // Both reports queue their work before the first load can start.
        fake.onWindowThread([&] {
            signals.networkChanged();
            signals.networkChanged();
        });
        eventuallyOnWindow(fake, [&] { return fake.view().source == failed && fake.view().page.empty(); });
        std::atomic<bool> settled{false};
        fake.post([&] { settled = true; });
        eventually([&] { return settled.load(); });
        fake.onWindowThread([&] { loadsAfterChanges = fake.view().navigations.size() - before; });
    });
    ASSERT_EQ(err, "");
    ASSERT_EQ(pages.size(), std::size(cases));
    for (std::size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_NE(pages[i].find(cases[i].text), std::string::npos) << pages[i];
        EXPECT_NE(pages[i].find("Zkusit znovu"), std::string::npos);
    }
    EXPECT_EQ(loadsAfterChanges, 1u);
}

// The start page's failed probe: whose fault it is (the server's name looked
// up, the system's word on the network) and the retry schedule; and word when
// the network comes back. Only our own page is answered.
TEST(WebViewBackend, TheStartPageHearsWhoseFaultItIsAndWhenTheNetworkIsBack) {
    const std::string delays = R"(,\"delays\":[5,10,30,60]}"})";
    const struct {
        const wchar_t* server;
        bool network;
        std::string answer;
    } cases[] = {
        {L"https://crm.example.cz", true, R"({"network":"{\"online\":true,\"cause\":\"service\")" + delays},
        {L"https://nenalezeno.example.cz:8443", true,
         R"({"network":"{\"online\":true,\"cause\":\"connection\")" + delays},
        {L"https://crm.example.cz", false, R"({"network":"{\"online\":false,\"cause\":\"connection\")" + delays},
    };
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    fakes::RetrySignals signals;
    std::vector<std::vector<std::wstring>> answers;
    std::vector<std::wstring> foreign, back;
    const shell::Error err = runWithSignals(fake, signals, options, [&] {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        for (const auto& c : cases) {
            signals.available = c.network;
            fake.onWindowThread([&] {
                fake.view().posted.clear();
                const std::wstring message = std::wstring(LR"({"network":")") + c.server + L"\"}";
                (void)fake.view().message(L"http://brikolt.localhost/", message);
            });
            std::vector<std::wstring> posted;
            eventuallyOnWindow(fake, [&] {
                posted = fake.view().posted;
                return !posted.empty();
            });
            answers.push_back(posted);
        }
        fake.onWindowThread([&] {
            foreign =
                fake.view().message(L"https://crm.example.cz/prihlaseni", LR"({"network":"https://crm.example.cz"})");
            fake.view().posted.clear();
        });
        signals.available = true;
        signals.networkChanged();
        eventuallyOnWindow(fake, [&] {
            back = fake.view().posted;
            return !back.empty();
        });
    });
    ASSERT_EQ(err, "");
    ASSERT_EQ(answers.size(), std::size(cases));
    for (std::size_t i = 0; i < answers.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(answers[i].size(), 1u);
        EXPECT_EQ(narrow(answers[i][0]), cases[i].answer);
    }
    EXPECT_EQ(signals.lookedUp(),
              (std::vector<std::wstring>{L"crm.example.cz", L"nenalezeno.example.cz", L"crm.example.cz"}));
    EXPECT_TRUE(foreign.empty());
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(narrow(back[0]), R"({"network":"{\"online\":true,\"back\":true}"})");
}

}  // namespace
}  // namespace webview_test
