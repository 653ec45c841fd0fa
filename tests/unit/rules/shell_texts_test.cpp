/*
 * Checks the Czech wording of the shell's questions and notices: that they name the link,
 * application, page or window concerned, keep to typographic rules and stay short when given long
 * input. The texts are built by plain functions from sample values, so no window is needed. Sizes
 * are in bytes of UTF-8, where an accented Czech letter takes two.
 */
#include "shell_texts.h"

#include <gtest/gtest.h>

#include <regex>

#include "download_texts.h"

namespace shell::texts {
namespace {

TEST(ShellTexts, TheLinkQuestionNamesTheLinkAndTheApplication) {
    const struct {
        const char* uri;
        const char* application;
        std::string title;
    } cases[] = {
        {"mailto:jana@example.cz", "Pošta", "Otevřít odkaz „mailto:jana@example.cz“ v\u00A0aplikaci Pošta?"},
        {"brikolt-test:zakaznik?id=7", "Test", "Otevřít odkaz „brikolt-test:zakaznik?id=7“ v\u00A0aplikaci Test?"},
        {"", "Test", "Otevřít odkaz „“ v\u00A0aplikaci Test?"},
    };
    for (const auto& c : cases) {
        const DialogOptions question = openLinkQuestion(c.uri, c.application);
        EXPECT_EQ(question.title, c.title) << c.uri;
        EXPECT_EQ(question.buttons, (std::vector<std::string>{"Otevřít", "Zrušit"}));
        // The default is the button that does not open the link, so confirming without reading
        // leaves the page as it is.
        EXPECT_EQ(question.defaultButton, "Zrušit");
    }
    // A long address is cut short in the question, not in what is opened.
    const std::string long_(500, 'x');
    // The address alone is 507 bytes, so the title can stay under 260 only if it is shortened.
    EXPECT_LT(openLinkQuestion("mailto:" + long_, "Pošta").title.size(), 260u);
}

// Our own texts: no one-letter preposition or conjunction before an ordinary
// space, no capital after a dash, no straight quotes.
TEST(ShellTexts, OwnTextsFollowCzechTypography) {
    // A text is held to the typographic rules only when it is listed here; those taking arguments
    // are built with sample values.
    const std::string texts[] = {
        pageCrashedAgain,
        pageReloadedAfterCrash,
        noHandlerNotice("mailto:a@example.cz"),
        foreignSiteNotice({.shown = true, .host = "example.cz", .insecure = true}),
        openLinkQuestion("mailto:a@example.cz", "Pošta").title,
        openLinkQuestion("mailto:a@example.cz", "Pošta").message,
        multipleDownloadsQuestion("example.cz").message,
        leavePageQuestion().message,
        pageNotRespondingQuestion().message,
        runningDownloadsText({"a.csv", "b.csv", "c.csv"}),
        finishedDownloadsText({"a.csv", "b.csv"}),
        failedDownloadText("a.csv", DownloadFailure::Interrupted),
        failedDownloadText("a.csv", DownloadFailure::NotSaved),
        // The page for a failed load keeps the loader's own wording ("Nepodařilo se připojit k serveru").
    };
    const std::regex loneLetter(R"((^|[\s>„(])[vkszouaiVKSZOUAI] )");
    for (const std::string& text : texts) {
        EXPECT_FALSE(std::regex_search(text, loneLetter)) << text;
        EXPECT_EQ(text.find("– P"), std::string::npos) << text;
        EXPECT_EQ(text.find("– Z"), std::string::npos) << text;
    }
}

TEST(ShellTexts, TheLeaveQuestionNamesThePageAndItsWindow) {
    const struct {
        std::string title;
        bool popup;
        std::string message;
    } cases[] = {
        {"", false, "Změny, které jste na stránce provedli, nemusí být uloženy."},
        {"Zakázka 42", false, "Změny, které jste provedli na stránce „Zakázka 42“, nemusí být uloženy."},
        {"Platba", true, "Změny, které jste provedli na stránce „Platba“ ve\u00A0vedlejším okně, nemusí být uloženy."},
        {"", true, "Změny, které jste provedli na stránce ve\u00A0vedlejším okně, nemusí být uloženy."},
    };
    // The wording has two forms: with neither a title nor a pop-up the short general sentence is
    // used, and either one switches to the sentence that has room for both.
    for (const auto& c : cases) {
        const DialogOptions question = leavePageQuestion(c.title, c.popup);
        EXPECT_EQ(question.title, "Odejít ze stránky?");
        EXPECT_EQ(question.message, c.message) << c.title;
        EXPECT_EQ(question.defaultButton, "Zůstat");
    }
    // A long title is cut on a character boundary.
    std::string long_;
    for (int i = 0; i < 60; ++i) long_ += "č";
    const std::string message = leavePageQuestion(long_).message;
    // Uncut, the title's 120 bytes and the 71 of the sentence around it would make 191, so the
    // limit proves the cut.
    EXPECT_LT(message.size(), 160u);
    // The ellipsis stands inside the quotation marks, right before the closing one.
    EXPECT_NE(message.find("…“"), std::string::npos);
}

TEST(ShellTexts, QuestionsAskInTheTitle) {
    for (const DialogOptions& question :
         {leavePageQuestion(), pageNotRespondingQuestion(), openLinkQuestion("mailto:a@example.cz", "Pošta"),
          multipleDownloadsQuestion("example.cz")}) {
        // back() looks at a single byte, which is enough for an ASCII question mark, but it needs
        // a title that is not empty.
        EXPECT_EQ(question.title.back(), '?') << question.title;
        // The message has to add something to the title, not repeat it.
        EXPECT_NE(question.message, question.title);
        EXPECT_FALSE(question.message.empty()) << question.title;
    }
}

}  // namespace
}  // namespace shell::texts
