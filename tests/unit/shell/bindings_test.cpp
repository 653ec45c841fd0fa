#include "bindings.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

std::vector<BoundRecord> records(int& calls) {
    return {BoundRecord{.package = "main",
                        .name = "App",
                        .methods = {{"ServerURL",
                                     [&calls] {
                                         ++calls;
                                         return std::string("https://crm.example.cz");
                                     }},
                                    {"AppVersion", [] { return std::string("1.0.0"); }}}}};
}

TEST(CallBound, RunsTheNamedMethodWithoutArguments) {
    int calls = 0;
    const auto bound = records(calls);
    const BindingResult ok = callBound(bound, R"({"id":1,"name":"main.App.ServerURL","args":[]})");
    EXPECT_EQ(ok.value, "https://crm.example.cz");
    EXPECT_EQ(ok.err, "");
    EXPECT_EQ(callBound(bound, R"({"id":2,"name":"main.App.AppVersion"})").value, "1.0.0");
    EXPECT_EQ(calls, 1);
}

TEST(CallBound, RefusesWithoutRunningTheMethod) {
    int calls = 0;
    const auto bound = records(calls);
    const char* refused[] = {
        R"({"id":1,"name":"main.App.ServerURL","args":[1]})",
        R"({"id":1,"name":"main.App.ServerURL","args":[null]})",
        R"({"id":1,"name":"main.App.ServerURL","args":"x"})",
        R"({"id":1,"name":"main.App.startup","args":[]})",
        R"({"id":1,"name":"main.App","args":[]})",
        R"({"id":1,"name":5})",
        R"(not json)",
        R"("main.App.ServerURL")",
    };
    for (const char* message : refused) EXPECT_NE(callBound(bound, message).err, "") << message;
    EXPECT_EQ(calls, 0);
}

TEST(BindingScript, DefinesTheNamespaceWithQuotedNames) {
    int calls = 0;
    auto bound = records(calls);
    bound[0].methods.push_back({"Odd\"</script>", [] { return std::string(); }});
    const std::string script = bindingScript(bound);
    EXPECT_NE(
        script.find(R"("main":{"App":{"AppVersion":"main.App.AppVersion","Odd\"</script>":"main.App.Odd\"</script>")"),
        std::string::npos)
        << script;
    EXPECT_NE(script.find(R"(Object.defineProperty(window, "bridge")"), std::string::npos);
    EXPECT_NE(script.find(R"(new CustomEvent("bridge:call")"), std::string::npos);
    EXPECT_NE(script.find(R"(addEventListener("bridge:reply")"), std::string::npos);
}

}  // namespace
}  // namespace shell
