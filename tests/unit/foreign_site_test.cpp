#include "foreign_site.h"

#include <gtest/gtest.h>

#include "shell_texts.h"

namespace shell {
namespace {

const ServiceOptions service{.origin = "https://crm.example.cz", .home = "https://crm.example.cz/prihlaseni"};

TEST(ForeignSite, TheBarNamesTheHostOfEveryWebPageOutsideTheService) {
    const struct {
        const char* uri;
        bool shown;
        const char* host;
        bool insecure;
    } cases[] = {
        // The service and the window's own pages: no bar.
        {"https://crm.example.cz/zakaznik/1?x#a", false, "", false},
        {"HTTPS://CRM.Example.cz:443/", false, "", false},
        {"blob:https://crm.example.cz/6a1f", false, "", false},
        {"http://brikolt.localhost/", false, "", false},
        {"brikolt://app/", false, "", false},
        // No web page: nothing to name.
        {"about:blank", false, "", false},
        {"", false, "", false},
        {"data:text/html,<p>x</p>", false, "", false},
        {"file:///etc/passwd", false, "", false},
        // Elsewhere: the host, with a port only when it is not the scheme's own.
        {"https://login.example.com/authorize?client_id=crm", true, "login.example.com", false},
        {"https://crm.example.cz:8443/", true, "crm.example.cz:8443", false},
        {"https://sub.crm.example.cz/", true, "sub.crm.example.cz", false},
        {"blob:https://elsewhere.example/6a1f", true, "elsewhere.example", false},
        {"https://xn--crm-exmple-7db.cz/", true, "xn--crm-exmple-7db.cz", false},
        // User information is not the host, however much it looks like one.
        {"https://crm.example.cz@elsewhere.example/prihlaseni", true, "elsewhere.example", false},
        // The same service over plain http is another origin, and not secure.
        {"http://crm.example.cz/", true, "crm.example.cz", true},
        {"http://127.0.0.1:8080/", true, "127.0.0.1:8080", true},
        {"http://[::1]:9000/", true, "[::1]:9000", true},
    };
    for (const auto& c : cases) {
        const ForeignSite site = foreignSite(c.uri, service, "http://brikolt.localhost/");
        EXPECT_EQ(site.shown, c.shown) << c.uri;
        EXPECT_EQ(site.host, c.host) << c.uri;
        EXPECT_EQ(site.insecure, c.insecure) << c.uri;
    }
}

TEST(ForeignSite, CertificateErrorsNoOwnOriginAndNoService) {
    EXPECT_TRUE(foreignSite("https://elsewhere.example/", service, {}, true).insecure);
    EXPECT_FALSE(foreignSite("https://crm.example.cz/", service, {}, true).shown);
    // Without an own origin of the web, only the service is at home.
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
              "Stránka mimo službu: login.example.com");
    EXPECT_EQ(texts::foreignSiteNotice({.shown = true, .host = "localhost:8080", .insecure = true}),
              "Stránka mimo službu: localhost:8080 – Připojení není zabezpečené");
}

}  // namespace
}  // namespace shell
