#include "foreign_site.h"

#include <gtest/gtest.h>

#include "shell_texts.h"

namespace shell {
namespace {

const ServiceOptions service{.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};

TEST(ForeignSite, EveryPageButTheServicesAndOurOwnHasTheBar) {
    const struct {
        const char* uri;
        const char* ownOrigin;
        bool shown;
        const char* host;
        bool insecure;
        bool unknown;
    } cases[] = {
        // The service and the window's own pages (either backend's origin): no bar.
        {"https://crm.example.cz/zakaznik/1?x#a", "", false, "", false, false},
        {"HTTPS://CRM.Example.cz:443/", "", false, "", false, false},
        {"blob:https://crm.example.cz/6a1f", "", false, "", false, false},
        {"http://brikolt.localhost/", "http://brikolt.localhost/", false, "", false, false},
        {"brikolt://app/", "brikolt://app/", false, "", false, false},
        // Nothing committed yet.
        {"", "", false, "", false, false},
        // Elsewhere: the host, with a port only when it is not the scheme's own.
        {"https://login.example.com/authorize?client_id=crm", "", true, "login.example.com", false, false},
        {"https://crm.example.cz:8443/", "", true, "crm.example.cz:8443", false, false},
        {"https://sub.crm.example.cz/", "", true, "sub.crm.example.cz", false, false},
        {"blob:https://elsewhere.example/6a1f", "", true, "elsewhere.example", false, false},
        {"https://xn--crm-exmple-7db.cz/", "", true, "xn--crm-exmple-7db.cz", false, false},
        // User information is not the host, however much it looks like one.
        {"https://crm.example.cz@elsewhere.example/prihlaseni", "", true, "elsewhere.example", false, false},
        // The same service over plain http is another origin, and not secure.
        {"http://crm.example.cz/", "", true, "crm.example.cz", true, false},
        {"http://127.0.0.1:8080/", "", true, "127.0.0.1:8080", true, false},
        {"http://[::1]:9000/", "", true, "[::1]:9000", true, false},
        // What no web origin vouches for: the bar, of unknown origin.
        {"blob:null/5b0e8c1e-41d6-4c3a-9a53-2c1f0a3f7d11", "", true, "", false, true},
        {"about:blank", "", true, "", false, true},
        {"about:srcdoc", "", true, "", false, true},
        {"data:text/html,<p>x</p>", "", true, "", false, true},
        {"file:///etc/passwd", "", true, "", false, true},
        // Our own scheme is ours only where it is the window's own origin.
        {"brikolt://app/", "http://brikolt.localhost/", true, "", false, true},
    };
    for (const auto& c : cases) {
        const ForeignSite site = foreignSite(c.uri, service, c.ownOrigin);
        EXPECT_EQ(site.shown, c.shown) << c.uri;
        EXPECT_EQ(site.host, c.host) << c.uri;
        EXPECT_EQ(site.insecure, c.insecure) << c.uri;
        EXPECT_EQ(site.unknown, c.unknown) << c.uri;
    }
}

TEST(ForeignSite, OnlyTheWindowsFirstBlankPageGoesWithoutTheBar) {
    EXPECT_FALSE(foreignSite("about:blank", service, {}, false, true).shown);
    EXPECT_TRUE(foreignSite("about:blank", service, {}, false, false).unknown);
    EXPECT_TRUE(foreignSite("about:blank#x", service, {}, false, true).unknown);
    EXPECT_TRUE(foreignSite("https://elsewhere.example/", service, {}, false, true).shown);
}

TEST(ForeignSite, ABlankPageIsItsDocumentsOrigin) {
    const struct {
        const char* uri;
        bool initialPage;
        const char* blankOrigin;
        bool shown;
        const char* host;
        bool unknown;
    } cases[] = {
        // Written by the service's page or frame, or by one of our own pages: no bar.
        {"about:blank", true, "https://crm.example.cz", false, "", false},
        {"about:blank", false, "https://crm.example.cz", false, "", false},
        {"about:blank", true, "https://crm.example.cz/zakaznik/1?x", false, "", false},
        {"about:blank", true, "brikolt://app", false, "", false},
        // Written by another site's page or frame, first page or not: that site's bar.
        {"about:blank", true, "https://elsewhere.example", true, "elsewhere.example", false},
        {"about:blank", true, "https://elsewhere.example:8443/ramec", true, "elsewhere.example:8443", false},
        {"about:blank", false, "https://elsewhere.example", true, "elsewhere.example", false},
        {"about:blank", true, "blob:https://elsewhere.example/6a1f", true, "elsewhere.example", false},
        // The service's name as user information is still another site.
        {"about:blank", true, "https://crm.example.cz@elsewhere.example", true, "elsewhere.example", false},
        // An opaque origin (a sandboxed frame) names no site.
        {"about:blank", true, "null", true, "", true},
        {"about:blank", true, "about:srcdoc", true, "", true},
        // The document's origin is only asked of a blank page: an address names its own.
        {"https://elsewhere.example/", true, "https://crm.example.cz", true, "elsewhere.example", false},
        {"https://crm.example.cz/", false, "https://elsewhere.example", false, "", false},
    };
    for (const auto& c : cases) {
        const ForeignSite site = foreignSite(c.uri, service, "brikolt://app/", false, c.initialPage, c.blankOrigin);
        EXPECT_EQ(site.shown, c.shown) << c.uri << " " << c.blankOrigin;
        EXPECT_EQ(site.host, c.host) << c.uri << " " << c.blankOrigin;
        EXPECT_EQ(site.unknown, c.unknown) << c.uri << " " << c.blankOrigin;
    }
}

TEST(ForeignSite, TopLevelBlobsOnlyOfTheService) {
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"blob:https://crm.example.cz/6a1f", true},
        {"BLOB:https://CRM.example.cz:443/6a1f", true},
        {"blob:https://elsewhere.example/6a1f", false},
        {"blob:null/6a1f", false},
        {"blob:http://crm.example.cz/6a1f", false},
        {"https://elsewhere.example/", true},
        {"about:blank", true},
    };
    for (const auto& c : cases) EXPECT_EQ(mayNavigateTopLevel(c.uri, service), c.allowed) << c.uri;
}

TEST(ForeignSite, CertificateErrorsNoOwnOriginAndNoService) {
    EXPECT_TRUE(foreignSite("https://elsewhere.example/", service, {}, true).insecure);
    EXPECT_FALSE(foreignSite("https://crm.example.cz/", service, {}, true).shown);
    // Without an own origin, only the service is at home.
    EXPECT_TRUE(foreignSite("http://brikolt.localhost/", service).shown);
    // A service on loopback: its other name is another origin.
    const ServiceOptions local{.origin = "http://127.0.0.1:8080", .home = "http://127.0.0.1:8080/prihlaseni"};
    EXPECT_FALSE(foreignSite("http://127.0.0.1:8080/stranka", local).shown);
    EXPECT_EQ(foreignSite("http://localhost:8080/stranka", local).host, "localhost:8080");
    // No service named: no bar at all.
    EXPECT_FALSE(foreignSite("https://elsewhere.example/", ServiceOptions{}).shown);
}

TEST(ForeignSite, ServicePages) {
    EXPECT_TRUE(isServicePage("https://crm.example.cz/zakaznik/1", service));
    EXPECT_TRUE(isServicePage("blob:https://crm.example.cz/6a1f", service));
    EXPECT_FALSE(isServicePage("https://crm.example.cz.elsewhere.example/", service));
    EXPECT_FALSE(isServicePage("about:blank", service));
    EXPECT_FALSE(isServicePage("https://crm.example.cz/", ServiceOptions{}));
}

TEST(ForeignSite, TheBarsText) {
    EXPECT_EQ(texts::foreignSiteNotice({.shown = true, .host = "login.example.com", .insecure = false}),
              "Jiný web: login.example.com");
    EXPECT_EQ(texts::foreignSiteNotice({.shown = true, .host = "localhost:8080", .insecure = true}),
              "Jiný web: localhost:8080 – připojení není zabezpečené");
    EXPECT_EQ(texts::foreignSiteNotice({.shown = true, .unknown = true}), "Stránka neznámého původu");
}

}  // namespace
}  // namespace shell
