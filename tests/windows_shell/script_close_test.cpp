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

// A pop-up the user closes, asked whether it may go, opens no window and
// sends nothing to another application meanwhile, however the runtime
// reports the request.
TEST(WebViewBackend, APageAskedWhetherItMayGoOpensNothing) {
    Counts counts;
    shell::Options options = popUpOptions(counts);
    fakes::Runtime fake;
    FakeDesktop desktop;
    bool refused = false, asked = false;
    std::size_t popUpsWhileAsked = 0, dialogsWhileAsked = 0;
    options.onStartup = [&](shell::Context*) {
        requestAndWait(fake, L"https://crm.example.cz/faktura/7");
        eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
        fake.onWindowThread([&] {
            fake.popUp(0).leaving = fakes::Leaving::objects;
            // The user's key in the pop-up just before closing it: a fresh action.
            fake.popUpController(0).press(VK_DOWN, false);
            PostMessageW(fake.popUpWindow(0), WM_CLOSE, 0, 0);
        });
        const HWND dialog = waitForDialog();
        if (dialog) {
            asked = true;
            fake.onWindowThread([&] {
                fakes::WebView& popUp = fake.popUp(0);
                const ComPtr<fakes::NewWindowArgs> args = popUp.requestWindow(L"https://crm.example.cz/dalsi");
                refused = args->answered() && args->handled && !args->newWindow;
                popUp.navigate(L"mailto:obchod@example.cz");
                popUp.requestWindow(L"mailto:obchod@example.cz");
            });
            // Out of the handlers, a turn of the loop later.
            std::promise<void> turned;
            fake.post([&] { fake.post([&] { turned.set_value(); }); });
            turned.get_future().wait();
            fake.onWindowThread([&] {
                popUpsWhileAsked = fake.popUps();
                // Dialogs of the process besides the leave question: none.
                for (HWND other = FindWindowExW(nullptr, nullptr, L"#32770", nullptr); other;
                     other = FindWindowExW(nullptr, other, L"#32770", nullptr))
                    if (other != dialog && IsWindowVisible(other)) ++dialogsWhileAsked;
            });
            PostMessageW(dialog, WM_COMMAND, 101, 0);  // "Zůstat"
            eventually([&] { return !IsWindow(dialog); });
        }
        fake.onWindowThread([&] { fake.popUp(0).leaving = fakes::Leaving::letsGo; });
        fake.close();
    };
    ASSERT_EQ(shell::win32::runWindow(options, fake.runtime(), desktop.desktop()), "");
    ASSERT_TRUE(asked);
    EXPECT_TRUE(refused);
    EXPECT_EQ(popUpsWhileAsked, 1u);
    // The leave question alone.
    EXPECT_EQ(dialogsWhileAsked, 0u);
    EXPECT_TRUE(desktop.opened.empty());
    EXPECT_EQ(fake.view().runtimeWindows + fake.popUp(0).runtimeWindows, 0);
}

}  // namespace
}  // namespace webview_test
