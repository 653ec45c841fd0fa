#include "application_options.h"

#include <gtest/gtest.h>

#include "bindings.h"
#include "build_settings.h"

namespace brikolt {
namespace {

// A later start's server comes over the session bus: a window is opened for
// it only with an address the program's own rule accepts.
TEST(ForwardedOptions, KeepTheHandedOverServerWhenValid) {
    const std::string fallback(defaultServer);
    const struct {
        std::string handOver;
        std::string server;
    } cases[] = {
        {"https://crm.example.cz", "https://crm.example.cz"},
        {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
        {"https://crm.example.cz:8443/app?x", "https://crm.example.cz:8443"},
        {"http://crm.example.cz", fallback},  // insecure
        {"", fallback},
        {"javascript:alert(1)", fallback},
    };
    for (const auto& c : cases) {
        const std::shared_ptr<const shell::Options> options = forwardedOptions(c.handOver);
        ASSERT_TRUE(options) << c.handOver;
        EXPECT_EQ(options->preconnect, c.server) << c.handOver;
        EXPECT_EQ(options->notificationOrigins, std::vector<std::string>{c.server}) << c.handOver;
        EXPECT_EQ(options->sharing.handOver, c.server) << c.handOver;
        EXPECT_EQ(options->service.origin, c.server) << c.handOver;
        EXPECT_EQ(options->service.home, c.server + "/prihlaseni") << c.handOver;
        // The window's own App answers its pages.
        const shell::BindingResult reply =
            shell::callBound(options->bind, R"({"id":1,"name":"main.App.ServerURL","args":[]})");
        EXPECT_EQ(reply.value, c.server) << c.handOver;
    }
}

}  // namespace
}  // namespace brikolt
