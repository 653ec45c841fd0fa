#include "download_allowance.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

// Plays `steps` on a fresh allowance and spells what each start gave:
// steps  u = a download the user started, s = one the page started by itself,
//        y / n = the user allowed / refused, c = a click or key in the page,
//        p = another page committed;
// result G = go, A = ask, W = wait for the open question, R = refused.
std::string play(const std::string& steps) {
    DownloadAllowance allowance;
    std::string out;
    for (const char step : steps) {
        switch (step) {
            case 'u':
            case 's':
                switch (allowance.start(step == 'u')) {
                    case DownloadStart::Go: out += 'G'; break;
                    case DownloadStart::Ask: out += 'A'; break;
                    case DownloadStart::Wait: out += 'W'; break;
                    case DownloadStart::Refuse: out += 'R'; break;
                }
                break;
            case 'y': allowance.answer(true); break;
            case 'n': allowance.answer(false); break;
            case 'c': allowance.userActed(); break;
            case 'p': allowance.pageChanged(); break;
            default: ADD_FAILURE() << "unknown step " << step;
        }
    }
    return out;
}

TEST(DownloadAllowance, OneUnaskedDownloadThenTheUserDecidesForThePage) {
    const struct {
        const char* steps;
        const char* starts;
    } cases[] = {
        // What the user starts always goes, and takes nothing from the page's one.
        {"uuuu", "GGGG"},
        {"usus", "GGGA"},
        // The page's second asks; more while the question is open wait for its answer.
        {"ss", "GA"},
        {"sss", "GAW"},
        {"ssys", "GAG"},
        {"ssyss", "GAGG"},
        {"ssns", "GAR"},
        {"ssnus", "GAGR"},
        // A click or key gives the page its one again, and lifts a refusal,
        {"scs", "GG"},
        {"scscs", "GGG"},
        {"sscs", "GAW"},  // not while the question is open
        {"ssncs", "GAG"},
        {"ssncss", "GAGA"},
        // but an allowance stays until another page comes.
        {"ssycss", "GAGG"},
        // Another page: an allowance ends with its page,
        {"ssypss", "GAGA"},
        // a page that loads itself again wins back neither its one nor a refusal,
        {"sps", "GA"},
        {"ssnps", "GAR"},
        // and an answer given after the page changed holds for the page that asked.
        {"sspys", "GAG"},
        {"sspyss", "GAGA"},
        {"sspns", "GAR"},
        // An answer without a question changes nothing.
        {"yss", "GA"},
        {"sns", "GA"},
    };
    for (const auto& c : cases) EXPECT_EQ(play(c.steps), c.starts) << c.steps;
}

}  // namespace
}  // namespace shell
