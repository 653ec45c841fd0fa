#pragma once

// How many downloads a page may start on its own. A download the user
// started goes (one per click or key: see user_action.h); of those a page
// starts by itself (a timer, a script, a second one for the same click), the
// first goes and the next one asks the user, whose answer holds for the page
// from then on. Typing in the page changes none of this. A newly committed
// page ends an allowance and lifts a refusal, so that the next one asks
// again, but keeps a used download: a page cannot win its unasked one back
// by loading itself again.
//
// An engine that tells no gesture with a download but throttles a page's
// downloads itself by the page's user activation (the first goes, more in
// quick succession ask) lets every download start and brings its own
// question here as Throttled: asked once for the page, and the answer holds
// for the page's later ones.

namespace shell {

enum class DownloadStart {
    Go,      // the download goes ahead
    Ask,     // held; ask the user now
    Wait,    // held; the open question decides it with the others
    Refuse,  // cancelled without a word
};

// Who started a download.
enum class DownloadStarter {
    User,       // a click or a key in the page, its first download
    Page,       // the page by itself
    Extra,      // a click or a key that has started one already: never unasked
    Throttled,  // the engine holds one back and asks whether it may go: never unasked
};

class DownloadAllowance {
public:
    [[nodiscard]] DownloadStart start(DownloadStarter who);
    // The user answered the question that start() asked for; held downloads
    // go when `allowed`, else they are cancelled.
    void answer(bool allowed);
    // Another page has been committed in the window.
    void pageChanged();

private:
    enum class State { Fresh, OneTaken, Asking, Allowed, Refused };
    State state_ = State::Fresh;
    bool pageChangedWhileAsking_ = false;
};

}  // namespace shell
