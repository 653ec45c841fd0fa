// The Win32 backend against the fakes. Closing a window asks its page first; closing the main window asks the pop-ups
// first.

#include "backend_fixture.h"

namespace webview_test {
namespace {

TEST(WebViewBackend, ClosingAsksThePageFirst) {
    // The leave question's buttons in their order, "Odejít" and "Zůstat";
    // the dialog's close box answers as "Zůstat" does.
    enum class Answer { none, leave, stay, closeBox };
    struct Case {
        const char* name;
        fakes::Leaving page;
        Answer answer;
    };
    const std::vector<Case> cases = {
        {"lets go", fakes::Leaving::letsGo, Answer::none},
        {"objects, Odejít", fakes::Leaving::objects, Answer::leave},
        {"objects, Zůstat", fakes::Leaving::objects, Answer::stay},
        {"objects, close box", fakes::Leaving::objects, Answer::closeBox},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        std::wstring question, details;
        std::size_t replies = 0;
        bool keptAfterStay = false, blankRefused = false;
        std::wstring pageAfterStay, textsAfterStay;
        std::chrono::steady_clock::time_point asked;
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            fake.onWindowThread([&] {
                fake.view().navigate(fake.view().navigations.front());
                fake.view().title = L"Zakázka 42";
                fake.view().leaving = c.page;
            });
            asked = std::chrono::steady_clock::now();
            fake.close();
            if (c.answer != Answer::none) {
                const HWND dialog = waitForDialog();
                if (dialog) {
                    wchar_t title[128] = {};
                    GetWindowTextW(dialog, title, 128);
                    question = title;
                    details = windowTexts(dialog);
                    replies = pageEventsWhileAsked(fake);
                    if (c.answer == Answer::closeBox)
                        PostMessageW(dialog, WM_CLOSE, 0, 0);
                    else
                        PostMessageW(dialog, WM_COMMAND, c.answer == Answer::leave ? 100 : 101, 0);
                    eventually([&] { return !IsWindow(dialog); });
                }
            }
            if (c.answer == Answer::stay || c.answer == Answer::closeBox) {
                // The runtime reads the answer as the deferral completes, after the dialog has gone.
                eventually([&] {
                    int answers = 0;
                    fake.onWindowThread([&] { answers = fake.view().leaveAnswers; });
                    return answers == 1;
                });
                std::promise<void> settled;
                fake.post([&] {
                    fakes::WebView& view = fake.view();
                    keptAfterStay = IsWindow(fake.window()) && !view.closed;
                    pageAfterStay = view.source;
                    textsAfterStay = windowTexts(fake.window());
                    // A runtime that leaves the page all the same is held back.
                    blankRefused = !view.navigate(L"about:blank");
                    view.leaving = fakes::Leaving::letsGo;
                    settled.set_value();
                });
                settled.get_future().wait();
                fake.close();
            }
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        const auto took = std::chrono::steady_clock::now() - asked;
        hookDone.get_future().wait();
        EXPECT_EQ(fake.view().navigations.back(), L"about:blank");
        EXPECT_TRUE(fake.view().closed);
        EXPECT_EQ(fake.view().runtimeDialogs, 0);
        EXPECT_EQ(fake.view().reentered, 0);
        if (c.answer != Answer::none) {
            EXPECT_EQ(question, L"Odejít ze stránky?");
            // The details name the page; the main window's, so no word of another window.
            EXPECT_NE(details.find(L"Změny, které jste provedli na stránce „Zakázka 42“, nemusí být uloženy."),
                      std::wstring::npos)
                << narrow(details);
            EXPECT_EQ(replies, 1u);
        }
        if (c.page == fakes::Leaving::letsGo) {
            EXPECT_LT(took, 4s);  // never held for the page's answer
        }
        if (c.answer == Answer::stay || c.answer == Answer::closeBox) {
            EXPECT_TRUE(keptAfterStay);
            EXPECT_EQ(pageAfterStay, L"http://brikolt.localhost/");
            // No notice of any kind.
            EXPECT_EQ(textsAfterStay.find_first_not_of(L'\n'), std::wstring::npos) << narrow(textsAfterStay);
            EXPECT_TRUE(blankRefused);
        }
    }
}

// The task dialog of the window's thread once it shows, waiting up to
// `limit`; none once `window` has gone.
HWND waitForDialogFor(std::chrono::seconds limit, HWND window) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until && IsWindow(window)) {
        const HWND dialog = FindWindowW(L"#32770", nullptr);
        // A task dialog may show a moment before its title is set.
        if (dialog && IsWindowVisible(dialog) && GetWindowTextLengthW(dialog) > 0 && answerable(dialog)) return dialog;
        std::this_thread::sleep_for(10ms);
    }
    return nullptr;
}

// Runs once, on the window's thread, as the close's 5 s are up: the leave
// timer's WM_TIMER taken from the queue, before it is handled.
std::function<void()>& onLeaveTimer() {
    static std::function<void()> work;
    return work;
}

LRESULT CALLBACK watchLeaveTimer(int code, WPARAM removed, LPARAM lParam) {
    const auto* message = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && removed == PM_REMOVE && message->message == WM_TIMER && message->wParam == 1) {
        if (const auto work = std::exchange(onLeaveTimer(), {})) work();
    }
    return CallNextHookEx(nullptr, code, removed, lParam);
}

// A page that has not answered its beforeunload in 5 s is never closed
// without the user's word; its answer, whenever it comes, takes over.
TEST(WebViewBackend, APageThatDoesNotAnswerIsNeverClosedSilently) {
    const std::wstring silence = L"Stránka neodpovídá. Zavřít okno i\u00A0tak?", leave = L"Odejít ze stránky?";
    // When the page answers: never, as the 5 s are up, just before the
    // question about its silence opens, just after, or while it is open.
    enum class When { never, asDue, beforeQuestion, afterQuestion, whileAsked };
    enum class Button { first = 100, second = 101 };  // "Zavřít"/"Odejít", "Počkat"/"Zůstat"
    struct Case {
        const char* name;
        When when;
        fakes::Leaving answer;
        std::vector<Button> toSilence;  // the user's answers to the silence question
        std::optional<Button> toLeave;  // and to the page's own question
        bool closes;
    };
    const std::vector<Case> cases = {
        {"silent, Zavřít", When::never, fakes::Leaving::hangs, {Button::first}, {}, true},
        {"silent, Počkat, asked again", When::never, fakes::Leaving::hangs, {Button::second, Button::first}, {}, true},
        {"objects as the time is up", When::asDue, fakes::Leaving::objects, {}, Button::second, false},
        {"objects before the question", When::beforeQuestion, fakes::Leaving::objects, {}, Button::first, true},
        {"objects just after the question", When::afterQuestion, fakes::Leaving::objects, {}, Button::second, false},
        {"objects while asked", When::whileAsked, fakes::Leaving::objects, {}, Button::second, false},
        {"lets go just after the question", When::afterQuestion, fakes::Leaving::letsGo, {}, {}, true},
        {"lets go while asked", When::whileAsked, fakes::Leaving::letsGo, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = testOptions(counts);
        fakes::Runtime fake;
        std::vector<std::wstring> asked;
        std::vector<std::chrono::steady_clock::duration> askedAfter;
        bool presentWhenAsked = true, keptAfterStay = false;
        std::wstring pageAfterStay;
        HHOOK hook = nullptr;
        // The hook's thread goes on a little after the window has gone.
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            fakes::WebView* view = nullptr;
            fake.onWindowThread([&] {
                view = &fake.view();
                view->navigate(view->navigations.front());
                view->leaving = fakes::Leaving::hangs;
                const auto answer = [view, how = c.answer] { view->answerLeaving(how); };
                if (c.when == When::asDue) onLeaveTimer() = answer;
                if (c.when == When::beforeQuestion) onLeaveTimer() = [&fake, answer] { fake.post(answer); };
                if (c.when == When::afterQuestion)
                    onLeaveTimer() = [&fake, answer] { fake.post([&fake, answer] { fake.post(answer); }); };
                hook = SetWindowsHookExW(WH_GETMESSAGE, watchLeaveTimer, nullptr, GetCurrentThreadId());
            });
            auto since = std::chrono::steady_clock::now();
            fake.close();
            std::size_t silenceAnswers = 0;
            bool pageAnswered = false;
            while (IsWindow(fake.window())) {
                const HWND dialog = waitForDialogFor(20s, fake.window());
                if (!dialog) break;
                wchar_t title[128] = {};
                // A question the shell took down itself (the page answered)
                // may go between finding it and reading its title.
                if (GetWindowTextW(dialog, title, 128) == 0 && !IsWindow(dialog)) continue;
                asked.emplace_back(title);
                askedAfter.push_back(std::chrono::steady_clock::now() - since);
                presentWhenAsked = presentWhenAsked && IsWindow(fake.window());
                if (asked.back() == silence && silenceAnswers < c.toSilence.size()) {
                    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(c.toSilence[silenceAnswers++]), 0);
                } else if (asked.back() == silence && c.when == When::whileAsked && !pageAnswered) {
                    pageAnswered = true;
                    fake.post([view, how = c.answer] { view->answerLeaving(how); });
                } else if (asked.back() == leave && c.toLeave) {
                    PostMessageW(dialog, WM_COMMAND, static_cast<WPARAM>(*c.toLeave), 0);
                } else if (asked.back() != silence && asked.back() != leave) {
                    ADD_FAILURE() << "an unexpected question: " << narrow(asked.back());
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                }
                if (!eventually([&] { return !IsWindow(dialog); })) {
                    ADD_FAILURE() << "the question stayed: " << narrow(asked.back());
                    PostMessageW(dialog, WM_CLOSE, 0, 0);
                }
                if (asked.size() > 8) {
                    ADD_FAILURE() << "asked again and again";
                    break;
                }
                since = std::chrono::steady_clock::now();
                if (asked.back() == leave && c.toLeave == Button::second) {
                    eventually([&] {
                        int answers = 0;
                        fake.onWindowThread([&] { answers = view->leaveAnswers; });
                        return answers == 1;
                    });
                    fake.onWindowThread([&] {
                        keptAfterStay = IsWindow(fake.window()) && !view->closed;
                        pageAfterStay = view->source;
                        view->leaving = fakes::Leaving::letsGo;
                    });
                    fake.close();
                }
            }
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        if (hook) UnhookWindowsHookEx(hook);
        onLeaveTimer() = {};
        EXPECT_TRUE(fake.view().closed);
        EXPECT_TRUE(presentWhenAsked);
        EXPECT_EQ(fake.view().reentered, 0);
        const auto silenceAsked = static_cast<std::size_t>(std::count(asked.begin(), asked.end(), silence));
        const auto leaveAsked = static_cast<std::size_t>(std::count(asked.begin(), asked.end(), leave));
        EXPECT_EQ(leaveAsked, c.answer == fakes::Leaving::objects ? 1u : 0u);
        if (c.when == When::never) {
            EXPECT_EQ(silenceAsked, c.toSilence.size());
            // Asked once the page has had its 5 s, and after "Počkat" another 5 s.
            for (const auto took : askedAfter) {
                EXPECT_GE(took, 4s);
            }
        }
        if (c.when == When::asDue || c.when == When::beforeQuestion) {
            EXPECT_EQ(silenceAsked, 0u);
        }
        if (c.when == When::whileAsked) {
            EXPECT_EQ(silenceAsked, 1u);
        }
        // The page's own question comes last; nothing is asked after it.
        if (leaveAsked) {
            EXPECT_EQ(asked.back(), leave);
        }
        if (!c.closes) {
            EXPECT_TRUE(keptAfterStay);
            EXPECT_EQ(pageAfterStay, L"http://brikolt.localhost/");
        }
    }
}

// Closing the main window ends the program: a pop-up with unsaved work is
// asked first, over the pop-up, and "Zůstat" there keeps every window.
TEST(WebViewBackend, ClosingTheMainWindowAsksPopUpsFirst) {
    struct Case {
        const char* name;
        WPARAM popUpAnswer;  // 100 "Odejít", 101 "Zůstat"
        bool ends;
    };
    const std::vector<Case> cases = {{"Zůstat in the pop-up", 101, false}, {"Odejít in the pop-up", 100, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Counts counts;
        shell::Options options = popUpOptions(counts);
        fakes::Runtime fake;
        std::vector<HWND> owners;
        HWND popUp = nullptr;
        bool bothKept = false, mainAskedAfterStay = true;
        std::promise<void> hookDone;
        options.onStartup = [&](shell::Context*) {
            requestAndWait(fake, L"https://crm.example.cz/faktura/7");
            eventuallyOnWindow(fake, [&] { return fake.popUps() == 1 && IsWindowVisible(fake.popUpWindow(0)); });
            fake.onWindowThread([&] {
                popUp = fake.popUpWindow(0);
                fake.popUp(0).leaving = fakes::Leaving::objects;
                fake.view().leaving = fakes::Leaving::objects;
            });
            fake.close();
            // The pop-up's question, then, once it has gone, the main window's.
            for (WPARAM answer : {c.popUpAnswer, WPARAM{100}}) {
                const HWND dialog = waitForDialog();
                if (!dialog) break;
                owners.push_back(GetWindow(dialog, GW_OWNER));
                PostMessageW(dialog, WM_COMMAND, answer, 0);
                eventually([&] { return !IsWindow(dialog); });
                if (c.ends) continue;
                eventually([&] {
                    int answers = 0;
                    fake.onWindowThread([&] { answers = fake.popUp(0).leaveAnswers; });
                    return answers == 1;
                });
                fake.onWindowThread([&] {
                    bothKept =
                        IsWindow(popUp) && IsWindow(fake.window()) && !fake.popUp(0).closed && !fake.view().closed;
                    const auto& asked = fake.view().navigations;
                    mainAskedAfterStay = std::find(asked.begin(), asked.end(), L"about:blank") != asked.end();
                    fake.popUp(0).leaving = fakes::Leaving::letsGo;
                    fake.view().leaving = fakes::Leaving::letsGo;
                });
                fake.close();
                break;
            }
            hookDone.set_value();
        };
        EXPECT_EQ(shell::win32::runWindow(options, fake.runtime()), "");
        hookDone.get_future().wait();
        ASSERT_FALSE(owners.empty());
        EXPECT_EQ(owners.front(), popUp);
        if (c.ends) {
            ASSERT_EQ(owners.size(), 2u);
            EXPECT_EQ(owners.back(), fake.window());
            EXPECT_EQ(fake.view().leaveAnswers, 1);
        } else {
            EXPECT_EQ(owners.size(), 1u);
            EXPECT_TRUE(bothKept);
            EXPECT_FALSE(mainAskedAfterStay);
        }
        EXPECT_TRUE(fake.popUp(0).closed);
        EXPECT_TRUE(fake.view().closed);
    }
}

}  // namespace
}  // namespace webview_test
