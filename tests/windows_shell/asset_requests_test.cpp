// The Win32 backend against the fakes. Our origin: answered from the asset service, reached by our own pages only and
// never on the network; the page bindings answer our pages only.

#include "backend_fixture.h"

namespace webview_test {
namespace {

// Requests go out and are read on the window's thread, while the comparisons wait until runWith
// has returned. Each case is sent from the loader page, and its result lands in `seen` at the same
// index as in `cases`.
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
    // "%73" is "s", so the path must be decoded before the handler in testOptions compares it with
    // "/server.js"; undecoded, it would get that handler's 404. Likewise "/../a/../index.html" has
    // to resolve to "/index.html". The X-Seen value is method, query and probe header joined by
    // spaces: "GET", "x=1", "yes".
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
            // Carries out the first navigation the window asked for, so the loader page is the one
            // asking below. From the service's page the same script address gets 403, as
            // ForeignPagesCannotReachOurOrigin shows.
            fake.view().navigate(fake.view().navigations.front());
            for (const Case& c : cases) {
                const auto args =
                    fake.view().request(c.uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, {{L"X-Probe", L"yes"}});
                const fakes::ResourceResponse* response = args->response();
                if (!response) {
                    // An unanswered request still takes a slot; without it the later results would
                    // be compared with the wrong cases.
                    seen.emplace_back(-1, "", L"");
                    continue;
                }
                seen.emplace_back(response->status, response->body, response->headers);
            }
        });
    });
    // Stops here on a mismatch, as the loop indexes `seen` by the cases' count.
    ASSERT_EQ(seen.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(narrow(cases[i].uri));
        EXPECT_EQ(std::get<0>(seen[i]), cases[i].status);
        EXPECT_EQ(std::get<1>(seen[i]), cases[i].body);
        // A substring match: the block may hold other headers, and "text/html" also accepts a
        // value with a charset after it.
        EXPECT_NE(std::get<2>(seen[i]).find(cases[i].headers), std::wstring::npos) << narrow(std::get<2>(seen[i]));
        EXPECT_EQ(std::get<2>(seen[i]).find(L'\r'), std::wstring::npos);
    }
}

// The same call is sent under different sender addresses. An empty list means that the page got no
// reply at all, not even an error.
TEST(WebViewBackend, BindingsAnswerOurOriginOnly) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    // The name joins the package, name and method bound in testOptions; the id comes back in the
    // reply, so the page can match it to its call.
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
            // Begins with our host's name, so a prefix check without the closing slash would take
            // it for ours.
            lookalike = view.message(L"http://brikolt.localhost.example.cz/", call);
            // The page went while the call was under way: no answer to the new one.
            view.source = L"https://crm.example.cz/prihlaseni";
            // The sender is still ours, but the view now shows the service, so checking the sender
            // alone is not enough. This stays last because the changed source would silence the
            // calls above too.
            afterLeaving = view.message(L"http://brikolt.localhost/", call);
        });
    });
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(narrow(own[0]), R"({"id":7,"value":"https://crm.example.cz"})");
    ASSERT_EQ(withArgs.size(), 1u);
    // Replies are compared as text, so the order of keys counts: "error" before "id" here, "id"
    // before "value" above.
    EXPECT_EQ(narrow(withArgs[0]), R"({"error":"main.App.ServerURL takes no arguments","id":8})");
    EXPECT_TRUE(foreign.empty());
    EXPECT_TRUE(lookalike.empty());
    EXPECT_TRUE(afterLeaving.empty());
}

TEST(WebViewBackend, ForeignPagesCannotReachOurOrigin) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    // Each flag starts as the opposite of what is expected, so a script that never ran fails the
    // test.
    bool toService = false, backToOurs = true, frameOfOurs = true;
    int scriptStatus = 0, reloads = 0;
    runWith(fake, options, [&](shell::Context* context) {
        fake.onWindowThread([&] {
            fakes::WebView& view = fake.view();
            view.navigate(view.navigations.front());
            // The service's page has to be showing first: the refusals below depend on which page
            // asks.
            toService = view.navigate(L"https://crm.example.cz/prihlaseni");
            backToOurs = view.navigate(L"http://brikolt.localhost/");
            frameOfOurs = view.navigateFrame(L"http://brikolt.localhost/");
            // The handler answers this path with 200 for the loader page, so the 403 comes from
            // who asks, not from a missing file.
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

// Each kind of requester must get a 403 of our own: a request left unanswered would go on to the
// network.
TEST(WebViewBackend, NoRequestForOurOriginReachesTheNetwork) {
    using fakes::Source;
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
            // Leaves our origin, so even the main frame's request comes from a foreign page.
            view.navigate(L"https://crm.example.cz/prihlaseni");
            for (const auto& [name, from] : sources) {
                const auto args = view.request(L"http://brikolt.localhost/server.js",
                                               COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH, {}, L"GET", from);
                // -1 marks a request nobody answered, which keeps it apart from a refusal and
                // keeps the indexes in step with `sources`.
                statuses.push_back(args->response() ? args->response()->status : -1);
            }
        });
    });
    ASSERT_EQ(statuses.size(), sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) EXPECT_EQ(statuses[i], 403) << sources[i].first;
    // Read after the window has closed, so it covers the whole run, the loader page included.
    EXPECT_TRUE(fake.view().network.empty());
}

TEST(WebViewBackend, OriginAndWebAddressChecks) {
    struct Case {
        std::wstring uri;
        // `own` needs plain http, the exact host in upper or lower case, no port and a slash after
        // the host. `web` takes http and https addresses of other hosts too, but not a bare
        // "http:".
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
}  // namespace webview_test
