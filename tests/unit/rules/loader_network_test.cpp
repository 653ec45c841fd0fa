/*
 * Pins the exact JSON text answered to a failed probe and announced once the network is back;
 * strings are compared whole, so a reordered key or a changed delay fails here.
 */
#include "loader_network.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

TEST(LoaderNetwork, AFailedProbeHearsWhoseFaultAndTheNoticesSchedule) {
    const struct {
        UnreachableCause cause;
        bool network;
        const char* message;
    } cases[] = {
        {UnreachableCause::Service, true, R"({"online":true,"cause":"service","delays":[5,10,30,60]})"},
        {UnreachableCause::Connection, false, R"({"online":false,"cause":"connection","delays":[5,10,30,60]})"},
    };
    for (const auto& c : cases) EXPECT_EQ(probeFailedAnswer(c.cause, c.network), c.message);
    EXPECT_EQ(networkBackMessage(), R"({"online":true,"back":true})");
}

}  // namespace
}  // namespace shell
