#pragma once

// When a page's print() may bring the print dialog: always after a click or
// a key in the page (one print for each), and once per page load without
// one, so a page that prints again whenever printing ends (afterprint, a
// timer) cannot keep the dialog in the user's way.

#include <utility>

namespace shell {

class PrintAllowance {
public:
    // A new page has committed.
    void loaded() {
        unasked_ = true;
        acted_ = false;
    }
    // A click or a key in the page.
    void acted() { acted_ = true; }
    // The page asks to print: whether the dialog may come.
    [[nodiscard]] bool take() { return std::exchange(acted_, false) || std::exchange(unasked_, false); }

private:
    bool unasked_ = true;  // the load's one print without a user action is left
    bool acted_ = false;   // a user action not yet used by a print
};

}  // namespace shell
