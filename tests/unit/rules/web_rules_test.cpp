#include "web_rules.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(UriOrigin, SchemeHostAndOnlyANonDefaultPort) {
    const struct {
        const char* uri;
        const char* origin;
    } cases[] = {
        {"https://crm.example.cz", "https://crm.example.cz"},
        {"https://CRM.Example.cz/prihlaseni?x=1#a", "https://crm.example.cz"},
        {"HTTPS://crm.example.cz:443/", "https://crm.example.cz"},
        {"https://crm.example.cz:8443/a", "https://crm.example.cz:8443"},
        {"http://127.0.0.1:8080/x", "http://127.0.0.1:8080"},
        {"http://127.0.0.1:80", "http://127.0.0.1"},
        {"http://localhost:08080", "http://localhost:8080"},
        {"http://user:secret@crm.example.cz/", "http://crm.example.cz"},
        {"http://[::1]:9000/", "http://[::1]:9000"},
        {"http://crm.example.cz:/", "http://crm.example.cz"},
        {"brikolt://app/", "brikolt://app"},
        // No host, or not a URI at all.
        {"mailto:jana@example.cz", ""},
        {"data:text/html,x", ""},
        {"file:///etc/passwd", ""},
        {"https://", ""},
        {"http://host:80x/", ""},
        {"/relative/path", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(uriOrigin(c.uri), c.origin) << c.uri;
}

TEST(LinkAction, WebAndInPageFollowMailAndPhoneHandOffFilesAndInlineRefusedRestAsks) {
    const struct {
        const char* uri;
        LinkAction action;
    } cases[] = {
        {"https://crm.example.cz/zakaznik/1", LinkAction::Follow},
        {"HTTP://127.0.0.1:8080/", LinkAction::Follow},
        {"about:blank", LinkAction::Follow},
        {"blob:https://crm.example.cz/6a1f", LinkAction::Follow},
        {"javascript:void(0)", LinkAction::Follow},
        {"brikolt://app/", LinkAction::Follow},
        {"mailto:jana@example.cz?subject=Objedn%C3%A1vka", LinkAction::HandOff},
        {"MAILTO:jana@example.cz", LinkAction::HandOff},
        {"tel:+420123456789", LinkAction::HandOff},
        {"callto:jana.novakova", LinkAction::HandOff},
        {"sms:+420123456789", LinkAction::HandOff},
        {"file:///home/jana/.ssh/id_rsa", LinkAction::Refuse},
        {"data:text/html,<script>alert(1)</script>", LinkAction::Refuse},
        {"not a uri", LinkAction::Refuse},
        {":nothing", LinkAction::Refuse},
        {"", LinkAction::Refuse},
        {"zoommtg://join?id=1", LinkAction::Ask},
        {"ms-teams:/l/meetup", LinkAction::Ask},
        {"skype:jana?call", LinkAction::Ask},
        {"magnet:?xt=urn:btih:1", LinkAction::Ask},
    };
    for (const auto& c : cases) EXPECT_EQ(linkAction(c.uri, "brikolt"), c.action) << c.uri;
    // Without an own scheme of its own the window asks before handing it over.
    EXPECT_EQ(linkAction("brikolt://app/"), LinkAction::Ask);
}

TEST(NotificationsAllowed, OnlyTheListedOrigins) {
    const std::vector<std::string> service = {"http://127.0.0.1:8080"};
    const struct {
        const char* uri;
        bool allowed;
    } cases[] = {
        {"http://127.0.0.1:8080/prihlaseni", true},
        {"http://127.0.0.1:8080", true},
        {"http://localhost:8080/prihlaseni", false},  // the same server under another name
        {"http://127.0.0.1:8081/", false},
        {"https://127.0.0.1:8080/", false},
        {"http://127.0.0.1/", false},
        {"brikolt://app/", false},
        {"about:blank", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(notificationsAllowed(c.uri, service), c.allowed) << c.uri;
    EXPECT_TRUE(notificationsAllowed("https://crm.example.cz/x", {"https://CRM.example.cz:443"}));
    EXPECT_FALSE(notificationsAllowed("https://crm.example.cz/x", {}));
}

}  // namespace
}  // namespace shell
