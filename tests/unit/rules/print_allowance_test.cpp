/*
 * Replays short histories of loads, user actions and prints and checks which prints bring the
 * dialog. The letters of a case call methods on one shared allowance, so each answer depends on
 * the order of the steps before it.
 */
#include "print_allowance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace shell {
namespace {

// Steps: 'l' a page loads, 'a' the user clicks or types in it, 'p' the page prints.
// Expected: for each 'p', whether the dialog comes.
TEST(PrintAllowance, OneUnaskedPrintPerLoadAndOneForEachUserAction) {
    struct Case {
        const char* what;
        std::string steps;
        std::vector<bool> dialogs;
    };
    const Case cases[] = {
        {"a print on load comes", "lp", {true}},
        {"printing again after each print does not", "lppp", {true, false, false}},
        {"a click brings it back", "lppap", {true, false, true}},
        {"each click gives one print", "lpaappp", {true, true, false, false}},
        {"a click before the first print: that print and the unasked one", "lappp", {true, true, false}},
        {"a new load gives a new unasked print", "lpplpp", {true, false, true, false}},
        {"a click on the page before it is left counts not for the next", "lpaplpp", {true, true, true, false}},
        {"a click left unused goes with its page", "lpalpp", {true, true, false}},
        {"before any load, as after one", "pp", {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object per case, because take() uses up what it grants; "pp" also needs a new
        // object to allow one print before any load.
        PrintAllowance allowance;
        std::vector<bool> got;
        // Clicks in a row do not add up: in "lpaappp" the load covers the first print, both clicks
        // together the second, and the last two get nothing.
        for (const char step : c.steps) {
            if (step == 'l') allowance.loaded();
            if (step == 'a') allowance.acted();
            if (step == 'p') got.push_back(allowance.take());
        }
        EXPECT_EQ(got, c.dialogs);
    }
}

}  // namespace
}  // namespace shell
