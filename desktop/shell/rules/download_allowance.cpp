/*
 * Decides downloads from one state: start() moves it to Asking at the first download that needs
 * consent, answer() settles it, and pageChanged() loosens the result for the next page. While the
 * question is open, further starts get Wait unless they are the user's, so a second question never
 * opens.
 */
#include "download_allowance.h"

#include <utility>

namespace shell {

DownloadStart DownloadAllowance::start(DownloadStarter who) {
    if (who == DownloadStarter::User) return DownloadStart::Go;
    switch (state_) {
        case State::Fresh:
            if (who != DownloadStarter::Page) {
                state_ = State::Asking;
                return DownloadStart::Ask;
            }
            state_ = State::OneTaken;
            return DownloadStart::Go;
        case State::OneTaken: state_ = State::Asking; return DownloadStart::Ask;
        case State::Asking: return DownloadStart::Wait;
        case State::Allowed: return DownloadStart::Go;
        case State::Refused: return DownloadStart::Refuse;
    }
    return DownloadStart::Refuse;
}

void DownloadAllowance::answer(bool allowed) {
    if (state_ != State::Asking) return;
    // Set before pageChanged() runs, which would only raise the flag again in Asking; a refusal
    // then ends as OneTaken, an allowance as Fresh.
    state_ = allowed ? State::Allowed : State::Refused;
    // The answer was about the page that asked; one that came meanwhile gets no allowance from it.
    if (std::exchange(pageChangedWhileAsking_, false)) pageChanged();
}

void DownloadAllowance::pageChanged() {
    if (state_ == State::Allowed) state_ = State::Fresh;
    if (state_ == State::Refused) state_ = State::OneTaken;
    if (state_ == State::Asking) pageChangedWhileAsking_ = true;
}

}  // namespace shell
