// The Win32 backend against the fakes. No window opens while the windows are
// asked whether they may close; a pop-up still closes at its page's request.

#include "backend_fixture.h"

namespace webview_test {
namespace {

// The runtime reports window.close() and leaves it to the program
// (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2#add_windowcloserequested).
TEST(WebViewBackend, NoWindowOpensWhileTheWindowsAreAskedToClose) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    fakes::Runtime fake;
    bool mainKept = false, refused = false, roundAnswered = false;
    std::size_t popUpsDuringRound = 0;
    std::promise<void> hookDone;
    options.onStartup = [&](shell::Context*) {
        requestAndWait(fake, L"https://crm.example.cz/faktura/7");
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });

        // The pop-up's page objects; while its question is open it asks for a window.
        fake.onWindowThread([&] { fake.popUp(0).leaving = fakes::Leaving::objects; });
        fake.close();
        const HWND dialog = waitForDialog();
        if (dialog) {
            fake.onWindowThread([&] {
                const ComPtr<fakes::NewWindowArgs> args = fake.popUp(0).requestWindow(L"https://crm.example.cz/dalsi");
                refused = args->answered() && args->handled;
            });
            PostMessageW(dialog, WM_COMMAND, 101, 0);  // "Zůstat"
            eventually([&] { return !IsWindow(dialog); });
            roundAnswered = true;
        }
        fake.onWindowThread([&] {
            popUpsDuringRound = fake.popUps();
            fake.popUp(0).leaving = fakes::Leaving::letsGo;
        });

        // The pop-up's own window.close() still closes it.
        fake.onWindowThread([&] { fake.popUp(0).closeWindow(); });
        eventuallyOnWindow(fake, [&] { return !IsWindow(fake.popUpWindow(0)); });
        fake.onWindowThread([&] { mainKept = IsWindow(fake.window()) && !fake.view().closed; });
        fake.close();
        hookDone.set_value();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    hookDone.get_future().wait();
    EXPECT_TRUE(mainKept);
    ASSERT_TRUE(roundAnswered);
    EXPECT_TRUE(refused);
    EXPECT_EQ(popUpsDuringRound, 1u);
    EXPECT_TRUE(fake.popUp(0).closed);
    EXPECT_TRUE(fake.view().closed);
}

}  // namespace
}  // namespace webview_test
