#include "close_round.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell {
namespace {

// Plays a round through: each window asked answers as `answers` has it (a
// window not listed agrees); what was asked, in order, and how it ended.
struct Played {
    std::vector<int> asked;
    CloseStep end = CloseStep::Unchanged;
};

Played play(CloseRound<int>& round, const std::vector<std::pair<int, bool>>& answers) {
    Played played;
    for (std::optional<int> next = round.next(); next; next = round.next()) {
        played.asked.push_back(*next);
        bool mayClose = true;
        for (const auto& [id, answer] : answers) {
            if (id == *next) mayClose = answer;
        }
        played.end = round.answered(mayClose);
        if (played.end != CloseStep::Ask) break;
    }
    return played;
}

TEST(CloseRound, AsksThePopUpsInOrderThenTheMainWindowAndOneThatStaysKeepsAll) {
    const struct {
        const char* name;
        std::vector<int> popups;
        std::vector<std::pair<int, bool>> answers;
        std::vector<int> asked;
        CloseStep end;
    } cases[] = {
        {"all agree", {2, 3, 4}, {}, {2, 3, 4, 1}, CloseStep::CloseAll},
        {"no pop-ups", {}, {}, {1}, CloseStep::CloseAll},
        {"a pop-up stays", {2, 3, 4}, {{3, false}}, {2, 3}, CloseStep::KeepAll},
        {"the first pop-up stays", {2, 3}, {{2, false}}, {2}, CloseStep::KeepAll},
        {"the main window stays", {2, 3}, {{1, false}}, {2, 3, 1}, CloseStep::KeepAll},
    };
    for (const auto& c : cases) {
        CloseRound<int> round(c.popups, 1);
        const Played played = play(round, c.answers);
        EXPECT_EQ(played.asked, c.asked) << c.name;
        EXPECT_EQ(played.end, c.end) << c.name;
        EXPECT_TRUE(round.over()) << c.name;
        EXPECT_FALSE(round.next()) << c.name;
        // Nothing more comes of a round that is over.
        EXPECT_EQ(round.answered(true), CloseStep::Unchanged) << c.name;
    }
}

TEST(CloseRound, ClosesEveryWindowOnceAllAgreed) {
    CloseRound<std::string> round({"faktura", "platba"}, "hlavni");
    EXPECT_EQ(round.windows(), (std::vector<std::string>{"faktura", "platba", "hlavni"}));
    EXPECT_EQ(round.answered(true), CloseStep::Ask);
    EXPECT_EQ(round.answered(true), CloseStep::Ask);
    // The windows that agreed are still there until the last one has.
    EXPECT_EQ(round.windows().size(), 3u);
    EXPECT_EQ(round.answered(true), CloseStep::CloseAll);
    EXPECT_EQ(round.windows(), (std::vector<std::string>{"faktura", "platba", "hlavni"}));
}

TEST(CloseRound, AWindowThatWentByItselfIsNeitherAskedNorClosed) {
    // One asked already, and one still to come.
    CloseRound<int> round({2, 3, 4}, 1);
    EXPECT_EQ(round.answered(true), CloseStep::Ask);
    EXPECT_EQ(round.next(), 3);
    EXPECT_EQ(round.forget(2), CloseStep::Unchanged);
    EXPECT_EQ(round.forget(4), CloseStep::Unchanged);
    EXPECT_EQ(round.forget(9), CloseStep::Unchanged);
    EXPECT_EQ(round.next(), 3);
    EXPECT_EQ(round.answered(true), CloseStep::Ask);
    EXPECT_EQ(round.next(), 1);
    EXPECT_EQ(round.answered(true), CloseStep::CloseAll);
    EXPECT_EQ(round.windows(), (std::vector<int>{3, 1}));

    // The one being asked went without an answer: it agreed.
    CloseRound<int> asked({2, 3}, 1);
    EXPECT_EQ(asked.forget(2), CloseStep::Ask);
    EXPECT_EQ(asked.next(), 3);
    EXPECT_EQ(asked.answered(true), CloseStep::Ask);
    EXPECT_EQ(asked.forget(1), CloseStep::CloseAll);
    EXPECT_EQ(asked.windows(), (std::vector<int>{3}));

    // After the round, one that goes only leaves the list.
    CloseRound<int> kept({2}, 1);
    EXPECT_EQ(kept.answered(false), CloseStep::KeepAll);
    EXPECT_EQ(kept.forget(2), CloseStep::Unchanged);
    EXPECT_EQ(kept.windows(), (std::vector<int>{1}));
}

TEST(ClosingDownloads, AsksWhileAnyRunsAndAWaitingWindowClosesOnceNoneDoes) {
    ClosingDownloads closing;
    EXPECT_EQ(closing.closeAsked(0), DownloadsOnClose::Close);
    EXPECT_EQ(closing.closeAsked(2), DownloadsOnClose::Ask);
    // Not waiting: a download that ends closes nothing.
    EXPECT_FALSE(closing.downloadEnded(0));

    EXPECT_EQ(closing.answered(true), DownloadsOnClose::Wait);
    EXPECT_FALSE(closing.downloadEnded(1));
    EXPECT_TRUE(closing.waiting());
    EXPECT_TRUE(closing.downloadEnded(0));
    // Once: the close has gone on.
    EXPECT_FALSE(closing.downloadEnded(0));

    // Closing at once, or asking again while waiting, ends the wait.
    EXPECT_EQ(closing.closeAsked(1), DownloadsOnClose::Ask);
    EXPECT_EQ(closing.answered(false), DownloadsOnClose::Close);
    EXPECT_FALSE(closing.downloadEnded(0));
    EXPECT_EQ(closing.answered(true), DownloadsOnClose::Wait);
    EXPECT_EQ(closing.closeAsked(1), DownloadsOnClose::Ask);
    EXPECT_FALSE(closing.waiting());
}

}  // namespace
}  // namespace shell
