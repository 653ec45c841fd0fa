/*
 * Checks the page shown in place of one that failed to load, and the decisions around it: which
 * addresses get it, what the user is told, and when a load is tried again. unreachableCause turns
 * a connection error and the network's state into a cause, and loadFailurePage takes that cause to
 * choose its advice. The page comes back as one HTML string, so the tests look for fragments that
 * must or must not be in it. The retry schedule is checked in two forms, as a function of the
 * attempt and as JSON, which have to agree.
 */
#include "load_failure_page.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(LoadFailurePage, OnlyWebPagesGetIt) {
    const struct {
        const char* uri;
        bool shown;
    } cases[] = {
        {"https://crm.example.cz/objednavky?id=7", true},
        {"http://127.0.0.1:8080/", true},
        {"HTTPS://crm.example.cz", true},
        {"brikolt://app/", false},
        {"file:///etc/hostname", false},
        {"about:blank", false},
        {"https://", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(showsLoadFailurePage(c.uri), c.shown) << c.uri;
}

TEST(LoadFailurePage, UnreachableNamesTheServerAndRetriesTheFailedAddress) {
    // No cause is passed here, and the advice expected below is the one for the connection, so
    // that is the default.
    const std::string page =
        loadFailurePage(LoadFailure::Unreachable, "https://CRM.example.cz:8443/objednavky?id=7&x=1");
    // The server is shown as an origin: host in lower case, port kept, path and query left out.
    EXPECT_NE(page.find("Nepodařilo se připojit k\u00A0serveru <b id=\"srv\">https://crm.example.cz:8443</b>. "
                        "Zkontrolujte připojení k\u00A0internetu."),
              std::string::npos)
        << page;
    // The link keeps the address as it failed, capitals included, so a retry asks for the same
    // thing; just the & is written as &amp; for the attribute.
    EXPECT_NE(page.find("href=\"https://CRM.example.cz:8443/objednavky?id=7&amp;x=1\">Zkusit znovu</a>"),
              std::string::npos)
        << page;
    EXPECT_EQ(page.find("<script"), std::string::npos);
}

// The network's state is weighed before the error: Refused blames the service while the network is
// up, and the connection once it is down. An error of no known kind counts as the connection's.
TEST(LoadFailurePage, TheNetworkOrTheNameBlamesTheConnectionAnUnansweringServerTheService) {
    using enum ConnectionError;
    const struct {
        ConnectionError error;
        bool network;
        UnreachableCause cause;
    } cases[] = {
        {NameNotResolved, true, UnreachableCause::Connection},
        {NoRoute, true, UnreachableCause::Connection},
        {Refused, true, UnreachableCause::Service},
        {Reset, true, UnreachableCause::Service},
        {TimedOut, true, UnreachableCause::Service},
        {Other, true, UnreachableCause::Connection},
        // With the network down nothing is the server's fault, whatever the error said.
        {Refused, false, UnreachableCause::Connection},
        {TimedOut, false, UnreachableCause::Connection},
        {NameNotResolved, false, UnreachableCause::Connection},
    };
    // A scoped enum cannot be streamed as it is, hence the cast to a number for the message.
    for (const auto& c : cases)
        EXPECT_EQ(unreachableCause(c.error, c.network), c.cause)
            << static_cast<int>(c.error) << " network " << c.network;
}

TEST(LoadFailurePage, EachCauseHasItsOwnAdviceAndTheSameRetry) {
    const struct {
        UnreachableCause cause;
        const char* text;
        // A phrase of the other cause's advice, which must not appear, so a page that gave both
        // would fail.
        const char* absent;
    } cases[] = {
        {UnreachableCause::Connection, "Zkontrolujte připojení k\u00A0internetu.", "neodpovídá"},
        {UnreachableCause::Service,
         "Server <b id=\"srv\">https://crm.example.cz</b> teď neodpovídá. Zkuste to prosím za chvíli.", "internetu"},
    };
    for (const auto& c : cases) {
        // The empty third argument is the address to go back to, which the insecure page uses; the
        // cause comes after it.
        const std::string page =
            loadFailurePage(LoadFailure::Unreachable, "https://crm.example.cz/objednavky", {}, c.cause);
        EXPECT_NE(page.find(c.text), std::string::npos) << page;
        EXPECT_EQ(page.find(c.absent), std::string::npos) << page;
        EXPECT_NE(page.find("href=\"https://crm.example.cz/objednavky\">Zkusit znovu</a>"), std::string::npos);
    }
}

// Both conditions must hold: the failure is Unreachable and the second argument is false. An
// insecure connection is not retried either way.
TEST(LoadFailurePage, OnlyAnUnreachableServerOfAPlainLoadIsRetriedByItself) {
    EXPECT_TRUE(retriesByItself(LoadFailure::Unreachable, false));
    EXPECT_FALSE(retriesByItself(LoadFailure::Unreachable, true));
    EXPECT_FALSE(retriesByItself(LoadFailure::Insecure, false));
    EXPECT_FALSE(retriesByItself(LoadFailure::Insecure, true));
}

TEST(LoadFailurePage, ResubmittingAsksWithTheSafeAnswerAsDefault) {
    const DialogOptions q = resubmitQuestion();
    EXPECT_EQ(q.title, "Odeslat formulář znovu?");
    EXPECT_FALSE(q.message.empty());
    EXPECT_EQ(q.buttons.size(), 2u);
    // Default and cancel must be one button, and not the sending one, so Enter or Escape does not
    // submit the form a second time.
    EXPECT_EQ(q.defaultButton, q.cancelButton);
    EXPECT_NE(q.defaultButton, "Odeslat");
}

TEST(LoadFailurePage, InsecureNamesTheServerAdvisesAndLeadsOnlyBack) {
    const struct {
        const char* backUri;
        const char* link;  // none without a page to go back to
    } cases[] = {
        {"https://crm.example.cz/objednavky?id=7&x=1",
         "<a class=\"button\" id=\"back\" role=\"button\" "
         "href=\"https://crm.example.cz/objednavky?id=7&amp;x=1\">Zpět</a>"},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        const std::string page = loadFailurePage(LoadFailure::Insecure, "https://crm.example.cz/prihlaseni", c.backUri);
        EXPECT_NE(page.find("Připojení k\u00A0serveru <b id=\"srv\">https://crm.example.cz</b> není bezpečné"),
                  std::string::npos)
            << page;
        EXPECT_NE(page.find("<p>Obraťte se na správce sítě.</p>"), std::string::npos) << page;
        // With a link expected, the first anchor on the page must be that very link; with none
        // expected, there must be no anchor at all.
        EXPECT_EQ(page.find("<a "), c.link ? page.find(c.link) : std::string::npos) << page;
        // The comparison above would also hold if both searches found nothing, so the link's
        // presence needs its own check.
        if (c.link) {
            EXPECT_NE(page.find(c.link), std::string::npos) << page;
        }
        EXPECT_EQ(page.find("<button"), std::string::npos);
        EXPECT_EQ(page.find("<script"), std::string::npos);
    }
}

// The address lands inside a quoted href, where a bare quote would end the attribute and let the
// rest become elements.
TEST(LoadFailurePage, AddressFromTheNetworkIsOnlyText) {
    // A server may send the window anywhere; its address must not add markup.
    const std::string page =
        loadFailurePage(LoadFailure::Unreachable, "https://crm.example.cz/\"><script>alert(1)</script>'<img src=x>");
    EXPECT_EQ(page.find("<script"), std::string::npos) << page;
    EXPECT_EQ(page.find("<img"), std::string::npos) << page;
    // The address must still be there in escaped form, which shows that it was encoded and not
    // merely dropped.
    EXPECT_NE(page.find("&quot;&gt;&lt;script&gt;alert(1)&lt;/script&gt;&#39;&lt;img src=x&gt;"), std::string::npos)
        << page;
}

// Attempts count from 0: attempt 0 waits 5 seconds, attempt 2 waits 30, and from attempt 3 on it
// stays at 60.
TEST(LoadFailurePage, RetriesWaitLongerThenEveryMinute) {
    const int expected[] = {5, 10, 30, 60, 60, 60};
    for (int attempt = 0; attempt < 6; ++attempt) EXPECT_EQ(retryDelaySeconds(attempt), expected[attempt]) << attempt;
    // A huge attempt number must stop at the last delay and not read past the end of the schedule.
    EXPECT_EQ(retryDelaySeconds(1000000), 60);
    // The loader page's copy of the schedule: the same delays, the last for ever.
    EXPECT_EQ(retryDelaysJson(), "[5,10,30,60]");
}

}  // namespace
}  // namespace shell
