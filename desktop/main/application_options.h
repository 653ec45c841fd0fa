#pragma once

#include "app.h"
#include "shell.h"

namespace brikolt {

// Everything the shell needs to run the window for `app`: title, sizes,
// background, the loader's file set and server script, the menu, the
// startup hook and the methods offered to page scripts.
shell::Options shellOptions(App& app);

// The record offered to page scripts: main.App with AppVersion and ServerURL.
shell::BoundRecord appBinding(App& app);

}  // namespace brikolt
