/*
 * Checks first whether a page's script may show a dialog and which site it is named after, then
 * the dialog built for such a site. The host that decideScriptDialog() returns has the form
 * texts::scriptDialog() takes, an empty one meaning that no site can be named. The decision
 * compares the asker's origin with the top page's and lets a user action make up for a difference.
 */
#include "script_dialog.h"

#include <gtest/gtest.h>

#include "shell_texts.h"

namespace shell {
namespace {

TEST(ScriptDialog, AnotherOriginAsksOnlyAfterTheUserActedAndIsNamedItself) {
    const struct {
        const char* what;
        ScriptDialogAsker asker;
        bool show;
        // Checked even where no dialog is shown: a refused third party still gets its host. The
        // port stays when it is not the scheme's default, and whatever stands before an "@" is
        // left out.
        const char* host;
    } cases[] = {
        {"the top page", {"https://erp.example.cz", "https://erp.example.cz", false}, true, "erp.example.cz"},
        {"a frame of the top page's origin, spelt otherwise",
         {"HTTPS://ERP.example.cz:443", "https://erp.example.cz", false},
         true,
         "erp.example.cz"},
        {"a frame's document address of that origin",
         {"https://erp.example.cz/ramec?x=1", "https://erp.example.cz/", false},
         true,
         "erp.example.cz"},
        {"a blob made by the top page's origin",
         {"blob:https://erp.example.cz/1f2e", "https://erp.example.cz", false},
         true,
         "erp.example.cz"},
        {"a port of its own", {"http://127.0.0.1:8080", "http://127.0.0.1:8080", false}, true, "127.0.0.1:8080"},
        {"a third party without the user",
         {"https://login.example.com", "https://erp.example.cz", false},
         false,
         "login.example.com"},
        {"a third party right after a click in it",
         {"https://login.example.com", "https://erp.example.cz", true},
         true,
         "login.example.com"},
        {"the same host on another port is another origin",
         {"http://127.0.0.1:8081", "http://127.0.0.1:8080", false},
         false,
         "127.0.0.1:8081"},
        {"the same host over another scheme is another origin",
         {"http://erp.example.cz", "https://erp.example.cz", false},
         false,
         "erp.example.cz"},
        {"user information names no site",
         {"https://erp.example.cz@evil.example", "https://erp.example.cz", true},
         true,
         "evil.example"},
        {"an opaque origin, even inside another opaque one", {"null", "null", false}, false, ""},
        {"an opaque origin after a click, named as unknown", {"null", "https://erp.example.cz", true}, true, ""},
        {"nobody vouches for the frame", {"", "https://erp.example.cz", false}, false, ""},
        {"nor for the top page", {"https://erp.example.cz", "", false}, false, "erp.example.cz"},
        {"an inline document", {"data:text/html,x", "data:text/html,x", false}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptDialogDecision decision = decideScriptDialog(c.asker);
        EXPECT_EQ(decision.show, c.show);
        EXPECT_EQ(decision.host, c.host);
    }
}

TEST(ScriptDialog, TheDialogNamesTheSiteAndAnswersOkOrCancel) {
    const struct {
        ScriptDialogKind kind;
        const char* host;
        const char* title;
        std::vector<std::string> buttons;
        // The button that stands for dismissing the dialog. An alert has just "OK", so that label
        // is both default and cancel; the other kinds answer "Zrušit".
        const char* cancel;
    } cases[] = {
        {ScriptDialogKind::Alert, "login.example.cz", "Stránka login.example.cz říká", {"OK"}, "OK"},
        {ScriptDialogKind::Confirm, "127.0.0.1:8080", "Stránka 127.0.0.1:8080 říká", {"OK", "Zrušit"}, "Zrušit"},
        {ScriptDialogKind::Prompt, "", "Neznámý web říká", {"OK", "Zrušit"}, "Zrušit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        const DialogOptions dialog = texts::scriptDialog(c.kind, c.host, "Zadejte heslo");
        EXPECT_EQ(dialog.title, c.title);
        // The page's text goes in unchanged as the message; only the title says who is speaking.
        EXPECT_EQ(dialog.message, "Zadejte heslo");
        EXPECT_EQ(dialog.buttons, c.buttons);
        EXPECT_EQ(dialog.defaultButton, "OK");
        EXPECT_EQ(dialog.cancelButton, c.cancel);
    }
}

}  // namespace
}  // namespace shell
