/*
 * Checks the Czech wording that downloads show: progress, completion, failure, a file or folder
 * that will not open, the question on closing, and the label of the bar's close button. Each test
 * walks a table of inputs and compares whole strings, so a changed word, ending or no-break space
 * fails it. The grammar carries most of the cases, since noun, verb and gender change with the
 * count or with what is named. The functions are called with plain values and share no state, so
 * the order of the tests does not matter.
 */
#include "download_texts.h"

#include <gtest/gtest.h>

#include "shell_texts.h"

namespace shell::texts {
namespace {

// Makes count names, the first always a.csv: files(3) gives a.csv, f1.csv, f2.csv. The progress
// texts show just that first name and count the others, so an f-name in a result would mean the
// wrong one was picked.
std::vector<std::string> files(std::size_t count) {
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) names.push_back(i == 0 ? "a.csv" : "f" + std::to_string(i) + ".csv");
    return names;
}

// One takes the first form, two to four the second, zero and five upwards the third. 21 and 22 are
// here because the last digit does not decide: they take the third form too, not those of 1 and 2.
TEST(DownloadTexts, CzechPluralFollowsTheCount) {
    const struct {
        std::size_t count;
        const char* form;
    } cases[] = {{0, "souborů"}, {1, "soubor"},   {2, "soubory"},  {3, "soubory"}, {4, "soubory"},
                 {5, "souborů"}, {11, "souborů"}, {21, "souborů"}, {22, "souborů"}};
    // czechPlural gives a C string, so STREQ is needed to compare the characters and not the
    // pointers.
    for (const auto& c : cases) EXPECT_STREQ(czechPlural(c.count, "soubor", "soubory", "souborů"), c.form) << c.count;
}

// Two counts are at work. With 5 files the running text has its verb and noun follow the total,
// "Stahuje se 5 souborů", while "další" follows the remaining 4; at 6 files the rest is 5 and
// turns to "dalších". An empty list gives an empty text.
TEST(DownloadTexts, RunningAndFinishedNameTheFirstAndCountTheRest) {
    const struct {
        std::size_t count;
        const char* running;
        const char* finished;
    } cases[] = {
        {0, "", ""},
        {1, "Stahuje se: a.csv", "Staženo: a.csv"},
        {2, "Stahují se 2 soubory: a.csv a\u00A01 další", "Staženo: a.csv a\u00A01 další soubor"},
        {3, "Stahují se 3 soubory: a.csv a\u00A02 další", "Staženo: a.csv a\u00A02 další soubory"},
        {5, "Stahuje se 5 souborů: a.csv a\u00A04 další", "Staženo: a.csv a\u00A04 další soubory"},
        {6, "Stahuje se 6 souborů: a.csv a\u00A05 dalších", "Staženo: a.csv a\u00A05 dalších souborů"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runningDownloadsText(files(c.count)), c.running) << c.count;
        EXPECT_EQ(finishedDownloadsText(files(c.count)), c.finished) << c.count;
    }
}

// An unknown reason ends the sentence without a colon, and an empty name drops the quotation marks
// along with the name.
TEST(DownloadTexts, AFailureSaysWhyInOneClause) {
    const struct {
        const char* name;
        DownloadFailure why;
        const char* text;
    } cases[] = {
        {"a.csv", DownloadFailure::Interrupted,
         "Stažení souboru „a.csv“ se nezdařilo: spojení se serverem se přerušilo."},
        {"a.csv", DownloadFailure::NotSaved,
         "Stažení souboru „a.csv“ se nezdařilo: soubor nelze uložit do složky se staženými soubory."},
        {"a.csv", DownloadFailure::Unknown, "Stažení souboru „a.csv“ se nezdařilo."},
        {"", DownloadFailure::Interrupted, "Stažení souboru se nezdařilo: spojení se serverem se přerušilo."},
    };
    for (const auto& c : cases) EXPECT_EQ(failedDownloadText(c.name, c.why), c.text) << c.name;
}

// The folder needs more than another noun: the verb turns feminine ("změnila"), and "nelze
// otevřít" takes the accusative "Složku". "Soubor" is the same in both cases.
TEST(DownloadTexts, AFileOrFolderThatCannotBeOpenedIsNamedInItsGender) {
    const struct {
        DownloadPlace place;
        const char* name;
        const char* changed;
        const char* cannotOpen;
    } cases[] = {
        {DownloadPlace::File, "a.csv", "Soubor „a.csv“ se od stažení změnil, proto se neotevře.",
         "Soubor „a.csv“ nelze otevřít."},
        {DownloadPlace::Folder, "Stažené", "Složka „Stažené“ se od stažení změnila, proto se neotevře.",
         "Složku „Stažené“ nelze otevřít."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(changedSinceDownloadText(c.name, c.place), c.changed) << c.name;
        EXPECT_EQ(cannotOpenDownloadText(c.name, c.place), c.cannotOpen) << c.name;
    }
}

// After "stahování" the noun is in the genitive, so 2 gives "souborů" here and not the "soubory"
// of the progress text; just 1 differs, with "souboru".
TEST(DownloadTexts, ClosingWithDownloadsCountsThemAndWaitsByDefault) {
    const struct {
        std::size_t count;
        const char* title;
    } cases[] = {{1, "Probíhá stahování 1 souboru"},
                 {2, "Probíhá stahování 2 souborů"},
                 {5, "Probíhá stahování 5 souborů"},
                 {21, "Probíhá stahování 21 souborů"}};
    for (const auto& c : cases) {
        const DialogOptions question = closeWithDownloadsQuestion(c.count);
        EXPECT_EQ(question.title, c.title) << c.count;
        // The agreeing button first, as in every question of ours; waiting is what Escape and Enter do.
        EXPECT_EQ(question.buttons, (std::vector<std::string>{"Zavřít a\u00A0zrušit stahování", "Počkat"}));
        // The default and cancel buttons are given by label, so these must match an entry of the
        // button list letter for letter.
        EXPECT_EQ(question.defaultButton, "Počkat");
        EXPECT_EQ(question.cancelButton, "Počkat");
    }
}

TEST(DownloadTexts, TheBarIsHiddenWhileDownloadsRunAndClosedWhenDone) {
    EXPECT_STREQ(downloadBarCloseLabel(true), "Skrýt");
    EXPECT_STREQ(downloadBarCloseLabel(false), "Zavřít");
}

}  // namespace
}  // namespace shell::texts
