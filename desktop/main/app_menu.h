#pragma once

#include "app.h"
#include "shell.h"

namespace brikolt {

// The About box: the version and the server this window talks to.
shell::DialogOptions aboutDialog(const App& app);

// The window's menu; every action holds `app` and reads it when it runs.
shell::Menu applicationMenu(App& app);

}  // namespace brikolt
