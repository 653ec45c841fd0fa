#pragma once

// A page's request for a new window (a link with a target, window.open):
// whether the shell opens a window of its own for it, on the same profile
// and with the opener kept, hands it to the user's browser, or opens
// nothing; and where such a window goes. Both backends decide by these.

#include <optional>
#include <string_view>

#include "shell.h"

namespace shell {

enum class NewWindowAction {
    Open,     // a window of the shell's own, as the page asked
    Browser,  // the user's default browser; the page stays as it is
    AsLink,   // another application's address (mail, phone): the link rules decide
    Refuse,   // nothing opens
};

struct NewWindowRequest {
    std::string_view uri;      // what the new window is to load; empty or about:blank for a blank one
    bool userGesture = false;  // a click or a key in the page started it
    bool fromLink = false;     // a link with a target, not a script
};

// Without a user gesture nothing opens, as browsers block such pop-ups. The
// service's own pages open in a window of ours, so they keep the login; a
// script's pop-up to another site (a sign-in, a payment) too, so it can
// report back to its opener, while a link to another site goes to the
// browser. Local files, inline documents and blobs of other origins never
// open (a file dropped on the page arrives as such a request).
[[nodiscard]] NewWindowAction newWindowAction(const NewWindowRequest& request, const ServiceOptions& service);

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What the page asked for in its window features; each part may be missing.
struct RequestedGeometry {
    std::optional<int> width;
    std::optional<int> height;
};

// Where a new window opens: the size the page asked for, else `fallback`
// (the main window's size), fitted into the work area `work`, and centred
// over its opener's frame `opener`, kept inside the work area.
[[nodiscard]] Rect placeNewWindow(const RequestedGeometry& asked, Size fallback, const Rect& opener, const Rect& work);

}  // namespace shell
