// The Win32 backend against the fakes. The page's alert, confirm and prompt: our own dialogs, naming the frame
// that asks.

#include "backend_fixture.h"

namespace webview_test {
namespace {

TEST(WebViewBackend, PageDialogsAreAnsweredInOurOwn) {
    struct Case {
        COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
        std::wstring message;
        int button;          // 100 on "OK", 101 on "Zrušit"; IDOK / IDCANCEL for prompt
        std::wstring typed;  // into prompt's field
        bool accepted;
        std::wstring text;
    };
    const std::vector<Case> cases = {
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Uloženo.", 100, {}, true, {}},
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Smazat zakázku?", 100, {}, true, {}},
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Smazat zakázku?", 101, {}, false, {}},
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"Jméno zákazníka:", IDOK, L"Dvořák", true, L"Dvořák"},
        {COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT, L"Jméno zákazníka:", IDCANCEL, L"Dvořák", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.message) + " " + std::to_string(c.button));
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        fakes::ScriptAnswer answer;
        std::wstring shown, initial;
        std::size_t replies = 0;
        bool answeredInTime = false;
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
            std::promise<void> answered;
            fake.post([&] {
                fake.view().scriptDialog(c.kind, c.message, L"Novák", [&](const fakes::ScriptAnswer& a) {
                    answer = a;
                    answered.set_value();
                });
            });
            const HWND dialog = waitForDialog();
            if (dialog) {
                // The page's other events still come while the user answers.
                replies = pageEventsWhileAsked(fake);
                const bool prompt = c.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
                EnumChildWindows(
                    dialog,
                    [](HWND child, LPARAM data) -> BOOL {
                        wchar_t text[256] = {};
                        GetWindowTextW(child, text, 256);
                        *reinterpret_cast<std::wstring*>(data) += std::wstring(text) + L"\n";
                        return TRUE;
                    },
                    reinterpret_cast<LPARAM>(&shown));
                if (prompt) {
                    wchar_t text[64] = {};
                    GetWindowTextW(GetDlgItem(dialog, shell::win32::promptFieldId), text, 64);
                    initial = text;
                    SetWindowTextW(GetDlgItem(dialog, shell::win32::promptFieldId), c.typed.c_str());
                }
                PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(c.button), 0);
            }
            // A page left waiting for good would hang the test.
            answeredInTime = answered.get_future().wait_for(10s) == std::future_status::ready;
            fake.close();
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        ASSERT_TRUE(answeredInTime);
        EXPECT_EQ(replies, 1u);
        EXPECT_EQ(fake.view().reentered, 0);
        EXPECT_TRUE(answer.raised);
        EXPECT_EQ(fake.view().runtimeDialogs, 0);
        EXPECT_NE(shown.find(c.message), std::wstring::npos) << narrow(shown);
        if (c.kind != COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT) {
            EXPECT_EQ(answer.accepted, c.accepted);
            EXPECT_NE(shown.find(L"Zrušit"), std::wstring::npos) << narrow(shown);
        }
        EXPECT_EQ(answer.text, c.text);
        if (c.kind == COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT) {
            EXPECT_EQ(initial, L"Novák");
        }
    }
}

// The dialog names the site of the frame that asks; a frame of another
// origin than the top page's asks only right after the user acted in the
// page (here a key: no click reaches the window), otherwise it hears at once
// what a dismissed dialog answers.
TEST(WebViewBackend, AFrameOfAnotherSiteAsksOnlyRightAfterTheUserActed) {
    struct Case {
        const char* name;
        COREWEBVIEW2_SCRIPT_DIALOG_KIND kind;
        std::wstring frame;  // the asking frame's document; empty: the top page
        bool keyFirst;
        std::wstring title;  // of the dialog; empty: refused without one
    };
    constexpr auto confirm = COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, prompt = COREWEBVIEW2_SCRIPT_DIALOG_KIND_PROMPT;
    const std::vector<Case> cases = {
        {"the top page", confirm, L"", false, L"Stránka crm.example.cz říká"},
        {"a frame of the service", confirm, L"https://crm.example.cz/ramec/7", false, L"Stránka crm.example.cz říká"},
        {"a third party's frame by itself", confirm, L"https://platby.example.com/karta", false, L""},
        {"a third party's prompt by itself", prompt, L"https://platby.example.com/karta", false, L""},
        {"a third party's frame after a key", confirm, L"https://platby.example.com/karta", true,
         L"Stránka platby.example.com říká"},
        {"a third party's prompt after a key", prompt, L"https://platby.example.com/karta", true,
         L"Stránka platby.example.com říká"},
        {"a frame nobody vouches for, by itself", confirm, L"about:srcdoc", false, L""},
        {"a frame nobody vouches for, after a key", confirm, L"about:srcdoc", true, L"Neznámý web říká"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        std::optional<fakes::ScriptAnswer> answer;
        std::wstring title;
        bool answeredInTime = false;
        runWith(fake, options, [&](shell::Context*) {
            fake.onWindowThread([&] {
                fakes::WebView& view = fake.view();
                // Loads the user did not start: only the key is an action.
                view.userInitiated = false;
                view.navigate(view.navigations.front());
                view.navigate(L"https://crm.example.cz/prehled");
                if (c.keyFirst) fake.controller().press(VK_DOWN, false);
            });
            fake.post([&] {
                fake.view().scriptDialog(
                    c.kind, L"Zaplatit 1 200 Kč?", L"", [&](const fakes::ScriptAnswer& a) { answer = a; }, c.frame);
            });
            if (!c.title.empty()) {
                if (const HWND dialog = waitForDialog()) {
                    wchar_t text[128] = {};
                    GetWindowTextW(dialog, text, 128);
                    title = text;
                    PostMessageW(dialog, WM_COMMAND, c.kind == prompt ? IDOK : 100, 0);  // "OK"
                }
            }
            // Refused, it is answered with no dialog to wait for.
            answeredInTime = eventuallyOnWindow(fake, [&] { return answer.has_value(); });
        });
        ASSERT_TRUE(answeredInTime);
        EXPECT_TRUE(answer->raised);
        EXPECT_EQ(title, c.title);
        EXPECT_EQ(answer->accepted, !c.title.empty());
    }
}

// ---- Notifications: ours to show, so that a click finds its window.

// The balloon goes after a while unclicked: its notification is closed for
// the page, and a late click on it brings nothing back. The notification
// area gets the small icon, at the size the shell shows it.

}  // namespace
}  // namespace webview_test
