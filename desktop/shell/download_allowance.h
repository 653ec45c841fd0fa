#pragma once

// How many downloads a page may start on its own. A download the user
// started (a click or a key in the page) always goes; of those a page starts
// by itself (a timer, a script), the first goes and the next one asks the
// user, whose answer holds for the page from then on. A click or a key in
// the page gives it its one unasked download again and lifts a refusal (an
// allowance stays); a newly committed page ends an allowance but keeps a
// refusal or a used download, so that a page cannot win its limit back by
// loading itself again.

namespace shell {

enum class DownloadStart {
    Go,      // the download goes ahead
    Ask,     // held; ask the user now
    Wait,    // held; the open question decides it with the others
    Refuse,  // cancelled without a word
};

class DownloadAllowance {
public:
    // A download begins; `userStarted` when a click or a key in the page started it.
    DownloadStart start(bool userStarted);
    // The user answered the question that start() asked for; held downloads
    // go when `allowed`, else they are cancelled.
    void answer(bool allowed);
    // A click or a key in the page.
    void userActed();
    // Another page has been committed in the window.
    void pageChanged();

private:
    enum class State { Fresh, OneTaken, Asking, Allowed, Refused };
    State state_ = State::Fresh;
    bool pageChangedWhileAsking_ = false;
};

}  // namespace shell
