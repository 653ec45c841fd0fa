// The Win32 backend against the fakes. Our questions: how they look, one at a time, and none left waiting as the window
// goes.

#include "backend_fixture.h"

namespace webview_test {
namespace {

// A task dialog as the user reads it: its title, its texts in order, each
// with whether it is in bold, and the button Enter presses.
struct DialogLook {
    std::wstring title;
    std::vector<std::pair<std::wstring, bool>> texts;
    std::wstring defaultButton;
};

DialogLook dialogLook(HWND dialog) {
    DialogLook look;
    wchar_t text[512] = {};
    GetWindowTextW(dialog, text, 512);
    look.title = text;
    for (HWND child = nullptr; (child = FindWindowExW(dialog, child, nullptr, nullptr));) {
        if (!IsWindowVisible(child)) continue;
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        GetWindowTextW(child, text, 512);
        if (CompareStringOrdinal(name, -1, L"Button", -1, TRUE) == CSTR_EQUAL) {
            if ((GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) look.defaultButton = text;
        } else if (CompareStringOrdinal(name, -1, L"Static", -1, TRUE) == CSTR_EQUAL && text[0]) {
            LOGFONTW font{};
            GetObjectW(reinterpret_cast<HFONT>(SendMessageW(child, WM_GETFONT, 0, 0)), sizeof font, &font);
            look.texts.emplace_back(text, font.lfWeight >= FW_BOLD);
        }
    }
    return look;
}

// A question asks its title in bold with the details below, the safe answer
// the default; the title stays the window's, which tests and users find it
// by. An information box says its message only.
TEST(WebViewBackend, QuestionsAskTheirTitleWithTheDetailsBelow) {
    struct Case {
        const char* name;
        shell::DialogOptions dialog;
        std::vector<std::pair<std::wstring, bool>> texts;
        std::wstring defaultButton;
    };
    const std::vector<Case> cases = {
        {"leaving the page",
         shell::texts::leavePageQuestion(),
         {{L"Odejít ze stránky?", true}, {L"Změny, které jste na stránce provedli, nemusí být uloženy.", false}},
         L"Zůstat"},
        {"a page that does not answer",
         shell::texts::pageNotRespondingQuestion(),
         {{L"Stránka neodpovídá. Zavřít okno i tak?", true},
          {L"Zavřením okna se mohou ztratit neuložené změny na stránce.", false}},
         L"Počkat"},
        {"an information box",
         {.kind = shell::DialogKind::Info,
          .title = "Brikolt",
          .message = "Brikolt 1.0.0\nServer: https://crm.example.cz"},
         {{L"Brikolt 1.0.0\nServer: https://crm.example.cz", false}},
         L"OK"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::thread asking([&c] { shell::win32::runMessageDialog(nullptr, c.dialog); });
        const HWND dialog = waitForDialog();
        const DialogLook look = dialog ? dialogLook(dialog) : DialogLook{};
        if (dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
        asking.join();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(look.title, widen(c.dialog.title));
        EXPECT_EQ(look.texts, c.texts);
        EXPECT_EQ(look.defaultButton, c.defaultButton);
    }
}

// The dialogs open on the window's thread.
int openDialogs(HWND window) {
    std::pair<DWORD, int> search{GetWindowThreadProcessId(window, nullptr), 0};
    EnumWindows(
        [](HWND top, LPARAM data) -> BOOL {
            auto* s = reinterpret_cast<std::pair<DWORD, int>*>(data);
            wchar_t name[16] = {};
            GetClassNameW(top, name, 16);
            if (IsWindowVisible(top) && std::wstring_view(name) == L"#32770" &&
                GetWindowThreadProcessId(top, nullptr) == s->first)
                ++s->second;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.second;
}

// Questions come one at a time, the next once the one before is answered.
TEST(WebViewBackend, OneQuestionAtATime) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    std::vector<int> openAtOnce;
    std::atomic<int> answers{0};
    options.onStartup = [&](shell::Context*) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        fake.post([&] {
            fakes::WebView& view = fake.view();
            view.askPermission(L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
                               [&](const fakes::PermissionArgs&) { ++answers; });
            view.scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_ALERT, L"Uloženo.", {},
                              [&](const fakes::ScriptAnswer&) { ++answers; });
            view.askPermission(L"https://crm.example.cz/", COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS,
                               [&](const fakes::PermissionArgs&) { ++answers; });
        });
        for (int i = 0; i < 3; ++i) {
            const HWND dialog = waitForDialog();
            if (!dialog) break;
            // Let a second one open if it would.
            std::promise<void> turned;
            fake.post([&] { fake.post([&] { turned.set_value(); }); });
            turned.get_future().wait();
            openAtOnce.push_back(openDialogs(fake.window()));
            PostMessageW(dialog, WM_CLOSE, 0, 0);
            // Answered before the next is looked for, however loaded the machine.
            eventually([&] { return !IsWindow(dialog) && answers == i + 1; });
        }
        fake.close();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    EXPECT_EQ(openAtOnce, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(answers, 3);
}

// The window goes while a page's question is open and another waits: both
// pages get their answer, none is left waiting on a deferral.
TEST(WebViewBackend, QuestionsOpenAsTheWindowGoesLeaveNoPageWaiting) {
    Counts counts;
    shell::Options options = testOptions(counts);
    fakes::Runtime fake;
    std::vector<fakes::ScriptAnswer> answers;
    std::promise<void> both;
    std::future<void> answered = both.get_future();
    bool asked = false, inTime = false;
    // The window goes before this hook's thread has seen the answers.
    std::promise<void> hookDone;
    options.onStartup = [&](shell::Context*) {
        fake.onWindowThread([&] { fake.view().navigate(fake.view().navigations.front()); });
        fake.post([&] {
            for (int i = 0; i < 2; ++i) {
                fake.view().scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Smazat zakázku?", {},
                                         [&](const fakes::ScriptAnswer& a) {
                                             answers.push_back(a);
                                             if (answers.size() == 2) both.set_value();
                                         });
            }
        });
        asked = waitForDialog() != nullptr;
        // As a page that never answers a close, or a failed web view, takes it.
        fake.onWindowThread([&] { DestroyWindow(fake.window()); });
        inTime = answered.wait_for(10s) == std::future_status::ready;
        hookDone.set_value();
    };
    EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
    hookDone.get_future().wait();
    EXPECT_TRUE(asked);
    ASSERT_TRUE(inTime);
    for (const fakes::ScriptAnswer& a : answers) {
        EXPECT_TRUE(a.raised);
        EXPECT_FALSE(a.accepted);
    }
}

}  // namespace
}  // namespace webview_test
