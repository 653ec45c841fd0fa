#pragma once

// What a page's navigation or new-window request does, decided once for both
// backends from the link rules (web_rules.h), the new-window rules
// (new_window.h) and the top-level rule (foreign_site.h); and the one filter
// for every address handed to the desktop.
//
// A backend asks decideNavigation from its engine's handler, then counts
// what the user's action may still bring about (withinUserAction), then
// carries the answer out once out of the handler: Show lets the engine load,
// NewWindow opens a window of ours, Browser and HandOff go to its one
// openOutside(uri), AskFirst to the link question, Refuse to nothing.

#include <string_view>

#include "shell.h"
#include "user_action.h"

namespace shell {

struct NavigationRequest {
    std::string_view uri;
    bool userGesture = false;  // a click or a key in the page started it
    bool fromLink = false;     // a link (with a target), not a script; for new windows
    bool newWindow = false;    // the page asks for a new window
    bool topLevel = true;      // false: a frame's navigation
};

enum class Navigation {
    Show,       // the web view loads it, in the window that asked
    NewWindow,  // a window of ours, on the same profile, with the opener kept
    Browser,    // the user's browser (an http or https address); the page stays
    HandOff,    // the desktop's handler at once (mail, phone); the page stays
    AskFirst,   // another application, once the user agreed to the link question
    Refuse,     // nothing happens
};

// A navigation follows the link rules (linkAction): only the user's gesture
// hands off at once, anything else asks first; a top-level one may not go
// to a blob of another origin than the service's (mayNavigateTopLevel). An
// engine that cannot tell a frame's navigation from the top frame's asks
// with topLevel true, which holds frames to that rule too. A new window
// follows newWindowAction, and an address of another application in it the
// link rules; `ownScheme` (the window's own pages' scheme when not a web
// one, see linkAction) plays no part there, as newWindowAction knows none.
// HandOff, NewWindow and Browser come only of a user gesture.
[[nodiscard]] Navigation decideNavigation(const NavigationRequest& request, const ServiceOptions& service,
                                          std::string_view ownScheme = {});

// What the user's action may still bring about of `decided` (one hand-off and
// one window per action, user_action.h): a hand-off it can no longer take
// becomes the question, a window or a browser it can no longer take nothing.
// Takes the effect from `action` when it goes ahead; the rest passes as it is.
// With `windows` PerRequest, a window (ours or the browser) takes nothing of
// the action: the engine's gesture, already required by decideNavigation, is
// its own.
[[nodiscard]] Navigation withinUserAction(Navigation decided, UserAction& action,
                                          WindowGesture windows = WindowGesture::Counted);

// Whether `uri` may be handed to the desktop (the browser or another
// application): the one filter in front of every backend's openOutside.
// Refused: what linkAction refuses outright (no scheme, local files, inline
// documents), in-page schemes (about:, blob:, javascript:) that mean nothing
// outside the page, a web address without a host, and any address with a
// control character, a space or one of "<>\^`{|} : the handler gets it as one
// word, and nothing in it may split or quote its way out of a command line.
// The program's own addresses (the shell's openURL, a finished download's
// file) were judged by the program: they need only be that one word.
enum class AddressOf { Page, Program };
[[nodiscard]] bool desktopMayOpen(std::string_view uri, AddressOf whose = AddressOf::Page);

}  // namespace shell
