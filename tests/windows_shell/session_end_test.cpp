// The Win32 backend against the fakes. The desktop session's end: a page with unsaved work holds it with the
// program's reason and the window asks as on the user's close; with nothing unsaved the session ends at once.

#include <mutex>

#include "backend_fixture.h"
#include "win32_session_end.h"

namespace webview_test {
namespace {

// user32's ShutdownBlockReasonCreate/Destroy as the test sees them: Wine's
// keep no reason to read back.
struct FakeHold {
    std::mutex mutex;
    std::vector<std::wstring> reasons;  // as each hold was made
    bool held = false;

    shell::win32::SessionHold hold() {
        return {.create =
                    [this](HWND, const std::wstring& reason) {
                        const std::lock_guard lock(mutex);
                        reasons.push_back(reason);
                        held = true;
                        return true;
                    },
                .destroy =
                    [this](HWND) {
                        const std::lock_guard lock(mutex);
                        held = false;
                    }};
    }
    bool holding() {
        const std::lock_guard lock(mutex);
        return held;
    }
};

// Windows asks the window as the session is to end
// (https://learn.microsoft.com/en-us/windows/win32/shutdown/wm-queryendsession): whether it may.
LRESULT queryEndSession(HWND window, LPARAM flags) {
    DWORD_PTR answer = TRUE;
    SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, flags, SMTO_NORMAL, 30000, &answer);
    return static_cast<LRESULT>(answer);
}

void endSession(HWND window, bool ending) {
    DWORD_PTR ignored = 0;
    SendMessageTimeoutW(window, WM_ENDSESSION, ending ? TRUE : FALSE, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &ignored);
}

TEST(WebViewBackend, TheSessionsEndWaitsForUnsavedWork) {
    const std::wstring held = L"Brikolt: v\u00A0okně je rozepsaná práce.";
    // How the user answers the leave question: "Odejít", "Zůstat", or none comes.
    enum class Answer { none = 0, leave = 100, stay = 101 };
    struct Case {
        const char* name;
        fakes::Leaving page;
        Answer answer;
        LRESULT mayEnd;  // WM_QUERYENDSESSION's answer
        LPARAM flags = ENDSESSION_LOGOFF;
    };
    const std::vector<Case> cases = {
        {"nothing unsaved", fakes::Leaving::letsGo, Answer::none, TRUE},
        {"unsaved, Odejít", fakes::Leaving::objects, Answer::leave, FALSE},
        {"unsaved, Zůstat", fakes::Leaving::objects, Answer::stay, FALSE},
        // Never answers: it may hold work; the session that ends regardless takes the window.
        {"page does not answer", fakes::Leaving::hangs, Answer::none, FALSE},
        // An update's restart is held like a logoff; a forced end cannot be, and is not.
        {"restart for an update", fakes::Leaving::objects, Answer::leave, FALSE, ENDSESSION_CLOSEAPP},
        {"forced", fakes::Leaving::objects, Answer::none, TRUE, ENDSESSION_CRITICAL | ENDSESSION_LOGOFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        FakeHold hold;
        LRESULT mayEnd = -1;
        bool heldWhileAsked = false, heldAfterStay = false, releasedOnCancel = false, keptAfterStay = false;
        std::wstring question;
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fake.view().navigate(fake.view().navigations.front());
                fake.view().leaving = c.page;
            });
            const HWND window = fake.window();
            mayEnd = queryEndSession(window, c.flags);
            if (c.answer != Answer::none) {
                if (const HWND dialog = waitForDialog()) {
                    wchar_t title[128] = {};
                    GetWindowTextW(dialog, title, 128);
                    question = title;
                    heldWhileAsked = hold.holding();
                    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(c.answer), 0);
                    eventually([&] { return !IsWindow(dialog); });
                }
            }
            if (c.answer == Answer::stay) {
                eventually([&] {
                    int answers = 0;
                    fake.onWindowThread([&] { answers = fake.view().leaveAnswers; });
                    return answers == 1;
                });
                fake.onWindowThread([&] { keptAfterStay = IsWindow(fake.window()) && !fake.view().closed; });
                heldAfterStay = hold.holding();
                // The user cancels the logoff: the hold goes, the window stays.
                endSession(window, false);
                releasedOnCancel = !hold.holding();
                fake.onWindowThread([&] { fake.view().leaving = fakes::Leaving::letsGo; });
                fake.close();
            } else if (c.answer == Answer::none) {
                // The session ends (at once, or as the user chose on the desktop): no page is asked.
                endSession(window, true);
            }
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime(), shell::win32::systemDesktop(),
                                          shell::win32::systemRetrySignals(), hold.hold()),
                  "");
        hookDone.get_future().wait();
        EXPECT_EQ(mayEnd, c.mayEnd);
        EXPECT_TRUE(fake.view().closed);
        EXPECT_EQ(fake.view().runtimeDialogs, 0);
        if (c.mayEnd) {
            EXPECT_TRUE(hold.reasons.empty());
        } else {
            EXPECT_EQ(hold.reasons, std::vector<std::wstring>{held});
        }
        if (c.answer != Answer::none) {
            EXPECT_EQ(question, L"Odejít ze stránky?");
            EXPECT_TRUE(heldWhileAsked);
        } else if (c.mayEnd) {
            // Ended by the session, the page was not sent away to ask it.
            EXPECT_NE(fake.view().navigations.back(), L"about:blank");
        }
        if (c.answer == Answer::stay) {
            EXPECT_TRUE(keptAfterStay);
            EXPECT_TRUE(heldAfterStay);
            EXPECT_TRUE(releasedOnCancel);
        }
    }
}

}  // namespace
}  // namespace webview_test
