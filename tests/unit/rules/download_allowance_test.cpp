#include "download_allowance.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

// Plays `steps` on a fresh allowance and spells what each start gave:
// steps  u = a download the user started, s = one the page started by itself,
//        x = one more for a click or key that has started one,
//        t = one the engine held back for its own question (Throttled),
//        y / n = the user allowed / refused, p = another page committed;
// result G = go, A = ask, W = wait for the open question, R = refused.
std::string play(const std::string& steps) {
    DownloadAllowance allowance;
    std::string out;
    for (const char step : steps) {
        switch (step) {
            case 'u':
            case 's':
            case 'x':
            case 't':
                switch (allowance.start(step == 'u'   ? DownloadStarter::User
                                        : step == 's' ? DownloadStarter::Page
                                        : step == 't' ? DownloadStarter::Throttled
                                                      : DownloadStarter::Extra)) {
                    case DownloadStart::Go: out += 'G'; break;
                    case DownloadStart::Ask: out += 'A'; break;
                    case DownloadStart::Wait: out += 'W'; break;
                    case DownloadStart::Refuse: out += 'R'; break;
                }
                break;
            case 'y': allowance.answer(true); break;
            case 'n': allowance.answer(false); break;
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
        // One more for the same click is asked for at once, and decided with the page's.
        {"ux", "GA"},
        {"uxxx", "GAWW"},
        {"uxys", "GAG"},
        {"uxnsu", "GARG"},
        {"sx", "GA"},
        // An allowance stays until another page comes, which ends it,
        {"ssypss", "GAGA"},
        // and lifts a refusal, so that its next asks again;
        {"ssnps", "GAA"},
        {"ssnpsn", "GAA"},
        // a page that loads itself again does not win back its unasked one,
        {"sps", "GA"},
        // and an answer given after the page changed holds for the page that asked.
        {"sspys", "GAG"},
        {"sspyss", "GAGA"},
        {"sspns", "GAA"},
        // An answer without a question changes nothing.
        {"yss", "GA"},
        {"sns", "GA"},
    };
    for (const auto& c : cases) EXPECT_EQ(play(c.steps), c.starts) << c.steps;
}

// An engine that lets a page's first download go by itself and asks about
// the next ones in quick succession: every question of its is the page's
// one, asked once and then held for the page.
TEST(DownloadAllowance, AThrottlingEnginesQuestionIsAskedOncePerPage) {
    const struct {
        const char* steps;
        const char* starts;
    } cases[] = {
        {"t", "A"},
        {"ttt", "AWW"},
        {"tyt", "AG"},
        {"tnt", "AR"},
        // The user's own downloads, which the engine lets through, are never held up by a refusal.
        {"tnuu", "AGG"},
        // Another page asks again, whatever the answer was.
        {"typt", "AA"},
        {"tnpt", "AA"},
        {"tpyt", "AA"},
    };
    for (const auto& c : cases) EXPECT_EQ(play(c.steps), c.starts) << c.steps;
}

}  // namespace
}  // namespace shell
