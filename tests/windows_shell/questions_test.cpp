// The Win32 backend against the fakes. Our questions: how they look, one at a time, and none left waiting as the window
// goes.

#include <tuple>

#include "backend_fixture.h"
#include "question_layout.h"
#include "win32_prompt_dialog.h"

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
         L"&Zůstat"},
        {"a page that does not answer",
         shell::texts::pageNotRespondingQuestion(),
         {{L"Stránka neodpovídá. Zavřít okno i\u00A0tak?", true},
          {L"Zavřením okna se mohou ztratit neuložené změny na stránce.", false}},
         L"&Počkat"},
        // The host of the page the agreeing button opens, below the message.
        {"a question that opens a page",
         {.kind = shell::DialogKind::Question,
          .title = "Nová verze",
          .message = "Je k dispozici nová verze aplikace Brikolt 2.0.0 (máte 1.0.0).",
          .buttons = {"Stáhnout", "Později"},
          .defaultButton = "Stáhnout",
          .cancelButton = "Později",
          .opensPage = "https://Crm.Example.cz:8443/aplikace?verze=2"},
         {{L"Nová verze", true},
          {L"Je k dispozici nová verze aplikace Brikolt 2.0.0 (máte 1.0.0).", false},
          {L"Otevře se stránka: crm.example.cz:8443", false}},
         L"&Stáhnout"},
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

// Our questions' buttons (numbered from 100) in reading order, row by row
// and left to right, with whether each takes clicks.
std::vector<std::pair<std::wstring, bool>> buttonsLeftToRight(HWND dialog) {
    std::vector<std::tuple<LONG, LONG, std::wstring, bool>> found;
    for (HWND child = nullptr; (child = FindWindowExW(dialog, child, L"Button", nullptr));) {
        if (!IsWindowVisible(child) || GetDlgCtrlID(child) < 100) continue;
        wchar_t text[128] = {};
        GetWindowTextW(child, text, 128);
        RECT place{};
        GetWindowRect(child, &place);
        found.emplace_back(place.top, place.left, text, IsWindowEnabled(child) != FALSE);
    }
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::wstring, bool>> buttons;
    for (const auto& [top, left, text, enabled] : found) buttons.emplace_back(text, enabled);
    return buttons;
}

// A visible task dialog as soon as it shows, before it takes answers.
HWND waitForNewDialog() {
    for (int i = 0; i < 500; ++i) {
        const HWND dialog = FindWindowW(L"#32770", nullptr);
        if (dialog && IsWindowVisible(dialog) && GetWindowTextLengthW(dialog) > 0) return dialog;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

shell::DialogOptions updateQuestion(std::string message) {
    return {.kind = shell::DialogKind::Question,
            .title = "Nová verze",
            .message = std::move(message),
            .buttons = {"Stáhnout", "Později"},
            .defaultButton = "Stáhnout",
            .cancelButton = "Později"};
}

// Every question has its default on the right ("&" marks each button's access key), whatever order it lists its
// buttons in; the answer is still the button the user pressed.
TEST(WebViewBackend, EveryQuestionHasItsDefaultOnTheRight) {
    const struct {
        const char* name;
        shell::DialogOptions dialog;
        std::vector<std::wstring> buttons;
        std::size_t rightmost;  // its place in the dialog's buttons
    } cases[] = {
        {"leaving the page", shell::texts::leavePageQuestion(), {L"&Odejít", L"&Zůstat"}, 1},
        {"a page that does not answer", shell::texts::pageNotRespondingQuestion(), {L"&Zavřít", L"&Počkat"}, 1},
        {"a link", shell::texts::openLinkQuestion("mailto:jana@example.cz", "Pošta"), {L"&Otevřít", L"&Zrušit"}, 1},
        {"more downloads", shell::texts::multipleDownloadsQuestion("crm.example.cz"), {L"&Povolit", L"&Zakázat"}, 1},
        {"a new version", updateQuestion("Je k dispozici nová verze."), {L"&Později", L"&Stáhnout"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::size_t> answer;
        std::thread asking([&] { answer = shell::win32::answeredButton(nullptr, c.dialog); });
        const HWND dialog = waitForDialog();
        std::vector<std::wstring> shown;
        std::wstring defaultButton;
        if (dialog) {
            for (const auto& [text, enabled] : buttonsLeftToRight(dialog)) shown.push_back(text);
            defaultButton = dialogLook(dialog).defaultButton;
            const HWND right = FindWindowExW(dialog, nullptr, L"Button", shown.empty() ? L"" : shown.back().c_str());
            PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(right), BN_CLICKED),
                         reinterpret_cast<LPARAM>(right));
        }
        asking.join();
        ASSERT_TRUE(dialog);
        EXPECT_EQ(shown, c.buttons);
        EXPECT_EQ(defaultButton, c.buttons.back());
        EXPECT_EQ(answer, c.rightmost);
    }
}

// For a moment after it shows a question takes no answer: a click on its
// buttons and Enter, on their way before it could be seen, answer nothing,
// and the question stays to be answered once it takes answers. A close that
// is not the user's (the page answering, the window going) ends it at once.
TEST(WebViewBackend, AQuestionIgnoresInputForAMomentAfterItShows) {
    enum class Then { answerWithEnter, closeAtOnce };
    const struct {
        const char* name;
        shell::DialogOptions dialog;
        Then then;
        std::optional<std::size_t> answer;
    } cases[] = {
        {"the update question, answered with Enter afterwards", updateQuestion("Je k dispozici nová verze."),
         Then::answerWithEnter, 0},
        {"the link question, answered with Enter afterwards",
         shell::texts::openLinkQuestion("ssh:server.example.cz", "Terminál"), Then::answerWithEnter, 1},
        {"the leave question, closed by the program at once", shell::texts::leavePageQuestion(), Then::closeAtOnce, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<std::size_t> answer;
        std::atomic<bool> answered{false};
        std::thread asking([&] {
            answer = shell::win32::answeredButton(nullptr, c.dialog);
            answered = true;
        });
        const HWND dialog = waitForNewDialog();
        std::vector<std::pair<std::wstring, bool>> atFirst;
        bool early = false, survived = false;
        if (dialog) {
            atFirst = buttonsLeftToRight(dialog);
            if (c.then == Then::closeAtOnce) {
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            } else {
                // A click on each button and Enter, as the page's would land.
                for (HWND b = nullptr; (b = FindWindowExW(dialog, b, L"Button", nullptr));) {
                    if (GetDlgCtrlID(b) >= 100) {
                        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(b), BN_CLICKED),
                                     reinterpret_cast<LPARAM>(b));
                    }
                }
                PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
                PostMessageW(dialog, WM_KEYUP, VK_RETURN, 0);
                // Still disabled once all of it is queued: the enabling timer comes
                // only once the queue is empty, so all of it lands within the delay.
                early = !answerable(dialog);
                const HWND waited = waitForDialog();
                survived = waited == dialog && !answered;
                PostMessageW(dialog, WM_KEYDOWN, VK_RETURN, 0);
                PostMessageW(dialog, WM_KEYUP, VK_RETURN, 0);
            }
        }
        eventually([&] { return answered.load(); });
        if (!answered && dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
        asking.join();
        ASSERT_TRUE(dialog);
        for (const auto& [text, enabled] : atFirst) EXPECT_FALSE(enabled) << text;
        EXPECT_EQ(atFirst.size(), 2u);
        if (c.then == Then::answerWithEnter) {
            if (!early) GTEST_SKIP() << "the machine was too slow to answer within the delay";
            EXPECT_TRUE(survived) << "answered within the delay";
        }
        EXPECT_EQ(answer, c.answer);
    }
}

// The page's prompt, as every question, takes neither its buttons nor Enter
// for a moment after it shows, and its field nothing typed.
TEST(WebViewBackend, ThePromptIgnoresInputForAMomentAfterItShows) {
    std::optional<std::wstring> typed;
    std::atomic<bool> answered{false};
    std::thread asking([&] {
        typed = shell::win32::runPromptDialog(nullptr, L"Stránka crm.example.cz říká", L"Jméno:", L"Jana");
        answered = true;
    });
    const HWND dialog = waitForNewDialog();
    bool early = false, survived = false, readOnly = false;
    if (dialog) {
        readOnly = (GetWindowLongW(GetDlgItem(dialog, shell::win32::promptFieldId), GWL_STYLE) & ES_READONLY) != 0;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        // Still disabled once all of it is queued: the enabling timer comes
        // only once the queue is empty, so all of it lands within the delay.
        early = !answerable(dialog);
        const HWND waited = waitForDialog();
        survived = waited == dialog && !answered;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    }
    eventually([&] { return answered.load(); });
    if (!answered && dialog) PostMessageW(dialog, WM_CLOSE, 0, 0);
    asking.join();
    ASSERT_TRUE(dialog);
    if (!early) GTEST_SKIP() << "the machine was too slow to answer within the delay";
    EXPECT_TRUE(readOnly);
    EXPECT_TRUE(survived) << "answered within the delay";
    EXPECT_EQ(typed, std::optional<std::wstring>(L"Jana"));
}

// The notes of a new version never make the question taller than the
// screen: it shows their first lines and unfolds the rest below them.
TEST(WebViewBackend, ALongQuestionShowsItsFirstLinesAndUnfoldsTheRest) {
    std::string notes;
    for (int i = 1; i <= 400; ++i) notes += "Změna č. " + std::to_string(i) + "\n";
    const shell::DialogOptions question = updateQuestion(notes + "\nOtevřít stránku ke stažení?");
    std::thread asking([&] { shell::win32::runMessageDialog(nullptr, question); });
    const HWND dialog = waitForDialog();
    RECT place{};
    DialogLook look;
    std::vector<std::wstring> hidden;
    if (dialog) {
        GetWindowRect(dialog, &place);
        look = dialogLook(dialog);
        for (HWND child = nullptr; (child = FindWindowExW(dialog, child, L"Static", nullptr));) {
            wchar_t text[16384] = {};
            GetWindowTextW(child, text, 16384);
            if (!IsWindowVisible(child) && text[0]) hidden.emplace_back(text);
        }
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    }
    asking.join();
    ASSERT_TRUE(dialog);
    EXPECT_LE(place.bottom - place.top, GetSystemMetrics(SM_CYSCREEN));
    std::wstring first;
    for (int i = 1; i <= 12; ++i) first += L"Změna č. " + std::to_wstring(i) + (i < 12 ? L"\n" : L"");
    ASSERT_EQ(look.texts.size(), 2u);
    EXPECT_EQ(look.texts[1].first, first);
    ASSERT_EQ(hidden.size(), 1u);
    EXPECT_EQ(widen(shell::questions::cutMessage(question.message).rest), hidden[0]);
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
            // A second download question of the page's would join the first one's answer.
            view.scriptDialog(COREWEBVIEW2_SCRIPT_DIALOG_KIND_CONFIRM, L"Smazat?", {},
                              [&](const fakes::ScriptAnswer&) { ++answers; });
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
