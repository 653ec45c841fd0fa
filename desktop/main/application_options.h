#pragma once

#include <memory>
#include <string>

#include "app.h"
#include "shell.h"

namespace brikolt {

// Everything the shell needs to run the window for `app`: title, sizes,
// background, the loader's file set and server script, the menu, the
// startup hook, the methods offered to page scripts, the profile folder and
// what a later start on the same profile hands over (its server).
shell::Options shellOptions(App& app);

// The options of a window that a later start asked for with its resolved
// `server`: a window with an App of its own, which the result keeps alive.
std::shared_ptr<const shell::Options> forwardedOptions(const std::string& server);

// The web view's profile and cache folders of this program (web_profile.h).
shell::ProfileOptions profileOptions();

// The record offered to page scripts: main.App with AppVersion and ServerURL.
shell::BoundRecord appBinding(App& app);

}  // namespace brikolt
