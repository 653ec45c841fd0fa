/*
 * Checks how a question is laid out from its DialogOptions: the order of its buttons, the line
 * naming the page it opens, and how much of a long message is shown at first. The order and the
 * line are derived from the options, while the message cut works on plain text and returns the
 * shown part together with the rest. Expected lengths are mostly written in terms of shownLines
 * and lineWidth, so they follow those constants.
 */
#include "question_layout.h"

#include <gtest/gtest.h>

#include "shell_texts.h"

namespace shell::questions {
namespace {

// Every question has its default on the right, whatever order it lists its buttons in.
TEST(QuestionLayout, TheDefaultButtonSitsOnTheRight) {
    const auto question = [](std::vector<std::string> buttons, std::string defaultButton) {
        DialogOptions options;
        options.buttons = std::move(buttons);
        options.defaultButton = std::move(defaultButton);
        return options;
    };
    const struct {
        const char* name;
        DialogOptions question;
        std::vector<std::size_t> order;
    } cases[] = {
        {"the update question lists its default first", question({"Stáhnout", "Později"}, "Stáhnout"), {1, 0}},
        {"our questions list it last", texts::leavePageQuestion(), {0, 1}},
        {"the link question", texts::openLinkQuestion("mailto:a@example.cz", "Pošta"), {0, 1}},
        {"a default in the middle", question({"A", "B", "C"}, "B"), {0, 2, 1}},
        {"no default among the buttons", question({"A", "B"}, "X"), {0, 1}},
        {"twice the same label: the first is the default", question({"A", "B", "A"}, "A"), {1, 2, 0}},
        {"no buttons", question({}, ""), {}},
    };
    // The result holds indexes into the question's own button list, from left to right. With "A",
    // "B", "C" and default "B" it is 0, 2, 1: the others keep their order and the default moves to
    // the end. A default that matches no label leaves the order alone.
    for (const auto& c : cases) EXPECT_EQ(buttonOrder(c.question), c.order) << c.name;
}

// Every line ends in a line feed, the last one too, so text appended to lines(shownLines) starts
// one line too many and is cut off whole.
std::string lines(std::size_t count, const std::string& line = "řádek") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += line + "\n";
    return text;
}

// The line names the host the browser will be sent to, the port when it is not the scheme's own;
// an address without a host shows as written, long ones cut.
TEST(QuestionLayout, AQuestionThatOpensAPageNamesItsHost) {
    // Long enough to be cut; the expected line takes its cut from shownAddress(), so this test
    // ties the two together without fixing a length.
    const std::string longPath(300, 'a');
    const struct {
        std::string page;
        std::string line;
    } cases[] = {
        {"https://crm.example.cz/aplikace", "Otevře se stránka: crm.example.cz"},
        {"HTTPS://Crm.Example.CZ:443/Stahnout?verze=2#cs", "Otevře se stránka: crm.example.cz"},
        {"https://127.0.0.1:9/stahnout", "Otevře se stránka: 127.0.0.1:9"},
        {"http://[::1]:8080/aplikace", "Otevře se stránka: [::1]:8080"},
        {"https:///bez-hostitele", "Otevře se stránka: https:///bez-hostitele"},
        {"https:///" + longPath, "Otevře se stránka: " + texts::shownAddress("https:///" + longPath)},
        {"", ""},
    };
    for (const auto& c : cases) {
        DialogOptions question{.kind = DialogKind::Question, .title = "Nová verze"};
        question.opensPage = c.page;
        EXPECT_EQ(opensPageLine(question), c.line) << c.page;
    }
}

TEST(QuestionLayout, ALongMessageIsCutAfterItsFirstLines) {
    // 200 characters without a space wrap to three lines, so only shownLines / 3 such paragraphs
    // fit.
    const std::string longLine = std::string(200, 'x');
    // Each word takes six bytes with its space. A wrapped line holds 13 whole words, 78 bytes,
    // which gives the expected shownLines * 78.
    const std::string words = [] {
        std::string text;
        for (int i = 0; i < 400; ++i) text += "slovo ";
        return text;
    }();
    const struct {
        const char* name;
        std::string message;
        std::string shown;
    } cases[] = {
        {"a short message", "Je k dispozici nová verze.", "Je k dispozici nová verze."},
        {"as many lines as are shown", lines(shownLines), lines(shownLines)},
        {"400 lines of notes", lines(400), lines(shownLines)},
        {"one line too many", lines(shownLines) + "navíc", lines(shownLines)},
        {"long lines count as the lines they wrap to", lines(20, longLine), lines(shownLines / 3, longLine)},
        {"a paragraph without line ends breaks at a space", words, words.substr(0, shownLines * 78)},
        {"an empty message", "", ""},
    };
    for (const auto& c : cases) {
        const MessageCut cut = cutMessage(c.message);
        EXPECT_EQ(cut.shown, c.shown) << c.name;
        // Nothing may be lost or added at the cut: both parts joined give the message back byte
        // for byte.
        EXPECT_EQ(cut.shown + cut.rest, c.message) << c.name;
    }
    // A wrap never splits a character of several bytes.
    std::string czech;
    for (int i = 0; i < 2000; ++i) czech += "č";
    const MessageCut cut = cutMessage(czech);
    EXPECT_EQ(cut.shown.size() % 2, 0u);
    // Width counts characters, not bytes: with no space to break at, each line is filled to
    // lineWidth, and every "č" takes two bytes.
    EXPECT_EQ(cut.shown.size(), shownLines * lineWidth * 2);
    EXPECT_EQ(cut.shown + cut.rest, czech);
}

}  // namespace
}  // namespace shell::questions
