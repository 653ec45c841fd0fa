#include "server_address.h"

#include <gtest/gtest.h>

#include "build_settings.h"

namespace brikolt {
namespace {

struct AddressCase {
    const char* text;
    const char* address;  // empty: refused
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c) { return out << '"' << c.text << '"'; }

class ValidServerTable : public testing::TestWithParam<AddressCase> {};

TEST_P(ValidServerTable, ReducesOrRefuses) {
    const AddressCase& c = GetParam();
    const ServerAddress result = validServer(c.text);
    EXPECT_EQ(result.address, c.address);
    EXPECT_EQ(result.err.empty(), std::string_view(c.address) != "");
    // An accepted address is a base address that reads again as itself.
    if (result.err.empty()) {
        EXPECT_EQ(validServer(result.address).address, result.address);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Accepted, ValidServerTable,
    testing::Values(AddressCase{"https://Crm.Example.cz", "https://Crm.Example.cz"},
                    AddressCase{"https://crm.example.cz/", "https://crm.example.cz"},
                    AddressCase{"https://crm.example.cz/app/%C3%A1", "https://crm.example.cz"},
                    AddressCase{"https://crm.example.cz?x=1", "https://crm.example.cz"},
                    AddressCase{"https://crm.example.cz#top%20x", "https://crm.example.cz"},
                    AddressCase{"HTTPS://CRM.example.cz:8443/app/?x=1#top", "https://CRM.example.cz:8443"},
                    AddressCase{" \t\nhttps://crm.example.cz/ \r\n", "https://crm.example.cz"},
                    AddressCase{"\u00a0\u2003\u3000https://crm.example.cz\u2028\u0085\u202f", "https://crm.example.cz"},
                    AddressCase{"http://localhost:8080", "http://localhost:8080"},
                    AddressCase{"HTTP://localhost", "http://localhost"},
                    AddressCase{"http://127.0.0.1:3000/login", "http://127.0.0.1:3000"},
                    AddressCase{"https://[::1]:8443", "https://[::1]:8443"},
                    AddressCase{"https://[fe80::1%25eth0]:8443/", "https://[fe80::1%25eth0]:8443"},
                    AddressCase{"https://[fe80::1%25%2F%00%C3%A1]", "https://[fe80::1%25%2F%00%C3%A1]"},
                    AddressCase{"https://[::ffff:192.0.2.1]", "https://[::ffff:192.0.2.1]"},
                    // the most groups "::" may stand beside: seven
                    AddressCase{"https://[1:2:3:4:5:6:7::]", "https://[1:2:3:4:5:6:7::]"},
                    AddressCase{"https://[::2:3:4:5:6:7:8]", "https://[::2:3:4:5:6:7:8]"},
                    AddressCase{"https://[1:2:3:4:5::192.0.2.1]", "https://[1:2:3:4:5::192.0.2.1]"},
                    AddressCase{"https://crm.example.cz:", "https://crm.example.cz:"},
                    AddressCase{"https://crm.example.cz:65536", "https://crm.example.cz:65536"},
                    AddressCase{"https://:8443", "https://:8443"},
                    AddressCase{"https://crm.example.cz?%zz", "https://crm.example.cz"},
                    AddressCase{"https://účetnictví.příklad.cz/", "https://účetnictví.příklad.cz"},
                    AddressCase{"https://%C3%BA%C4%8Det.cz", "https://účet.cz"},
                    AddressCase{"https://a%25b.cz", "https://a%25b.cz"},
                    AddressCase{"https://%c3%a1%25%C3.cz", "https://\u00e1%25\xC3.cz"},
                    AddressCase{"https://jan:tajne@crm.example.cz/", "https://crm.example.cz"},
                    AddressCase{"https://a-._~!$&'()*+,;=:%41@b@crm.example.cz", "https://crm.example.cz"},
                    AddressCase{"https://a!$&'()*+,;=<>\"_~-.cz", "https://a!$&'()*+,;=<>\"_~-.cz"},
                    AddressCase{"http://localhost", "http://localhost"},
                    AddressCase{"https://crm.example.cz/a b", "https://crm.example.cz"},
                    AddressCase{"https://crm.example.cz\t", "https://crm.example.cz"}));

INSTANTIATE_TEST_SUITE_P(
    Refused, ValidServerTable,
    testing::Values(
        AddressCase{"", ""}, AddressCase{" \u00a0 ", ""}, AddressCase{"http://LOCALHOST:8080", ""},
        AddressCase{"http://localhost.:8080", ""}, AddressCase{"http://[::1]:8080", ""},
        AddressCase{"http://127.0.0.2", ""}, AddressCase{"http://crm.example.cz", ""},
        AddressCase{"ftp://crm.example.cz", ""}, AddressCase{"crm.example.cz", ""}, AddressCase{"//crm.example.cz", ""},
        AddressCase{"localhost:8080", ""}, AddressCase{"127.0.0.1:8080", ""}, AddressCase{":crm.example.cz", ""},
        AddressCase{"https:crm.example.cz", ""}, AddressCase{"https:/crm.example.cz", ""}, AddressCase{"https://", ""},
        AddressCase{"https:///crm.example.cz", ""}, AddressCase{"https://crm.example.cz:8443:1", ""},
        AddressCase{"https://crm.example.cz:abc", ""}, AddressCase{"https://crm.example.cz/%zz", ""},
        AddressCase{"https://crm.example.cz/%4", ""}, AddressCase{"https://crm.example.cz#%g0", ""},
        AddressCase{"https://[127.0.0.1]", ""}, AddressCase{"https://[::1", ""}, AddressCase{"https://[::1]x", ""},
        AddressCase{"https://[1:2:3:4:5:6:7:8:9]", ""}, AddressCase{"https://a[::1]", ""},
        // eight groups leave "::" nothing to stand for
        AddressCase{"https://[1:2:3:4:5:6:7::8]", ""}, AddressCase{"https://[1:2:3:4:5:6:7:8::]", ""},
        AddressCase{"https://[::1:2:3:4:5:6:7:8]", ""}, AddressCase{"https://[1:2:3:4:5:6::192.0.2.1]", ""},
        AddressCase{"https://crm example.cz", ""}, AddressCase{"https://crm\\example.cz", ""},
        AddressCase{"https://crm^.cz", ""}, AddressCase{"https://crm`.cz", ""}, AddressCase{"https://crm{x}.cz", ""},
        AddressCase{"https://crm|x.cz", ""}, AddressCase{"https://crm%41.cz", ""}, AddressCase{"https://crm%zz.cz", ""},
        AddressCase{"https://crm.exa\tmple.cz", ""}, AddressCase{"https://crm.example.cz/\x7f", ""},
        AddressCase{"https://us er@crm.example.cz", ""}, AddressCase{"https://a%zz@crm.example.cz", ""},
        AddressCase{"https://a/b@crm.example.cz", "https://a"}));

TEST(ReadUrl, KeepsSchemeAndHostPartOnly) {
    const UrlReading r = readUrl("HtTpS://u@Host.cz:8/p?q#f");
    ASSERT_EQ(r.err, "");
    EXPECT_EQ(r.url.scheme, "https");
    EXPECT_EQ(r.url.hostPart, "Host.cz:8");
    EXPECT_TRUE(r.url.hasHostPart);

    const UrlReading opaque = readUrl("https:");
    ASSERT_EQ(opaque.err, "");
    EXPECT_EQ(opaque.url.scheme, "https");
    EXPECT_FALSE(opaque.url.hasHostPart);

    EXPECT_EQ(readUrl(" https://h").url.scheme, "");  // no trimming here
}

TEST(ValidServer, RefusalsCarryTheirReason) {
    EXPECT_EQ(validServer("not a url ^").err, errInvalid);
    EXPECT_EQ(validServer("https://").err, errInvalid);
    EXPECT_EQ(validServer("http://crm.example.cz").err, errInsecure);
    EXPECT_EQ(validServer("ftp://crm.example.cz").err, errInsecure);
}

TEST(BuildSettings, DefaultServerIsItsOwnBaseAddress) { EXPECT_EQ(validServer(defaultServer).address, defaultServer); }

}  // namespace
}  // namespace brikolt
